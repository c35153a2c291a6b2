#include "session.h"

#include "locale_charset.h"
#include "number_text.h"

namespace varendal {

Session::Session(SerialPort& port, const QString& logDirectory, const Clock& clock)
    : m_port(port),
      m_portControl(port),
      m_log(logDirectory, m_clockTexts),
      m_cycle(port, m_log, m_clockTexts, m_deviceAddress, clock),
      m_commands(port, m_cycle, m_deviceAddress),
      m_reconnect(m_portControl, m_commands) {
  m_commands.onCommandSent([this](std::uint8_t code) { m_reconnect.onCommandSent(code); });
}

LogStatus Session::startUp(const QString& addressText) {
  const LogStatus created = m_log.createLog();
  if (const auto address = textToByte(addressText.toStdString())) m_deviceAddress = *address;
  return created;
}

}  // namespace varendal
