#include "session.h"

#include <QFile>

#include "locale_charset.h"
#include "number_text.h"

namespace varendal {

std::optional<QString> readCaptionFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  // Lines are joined without their ends and without any separator.
  QByteArray joined;
  joined.reserve(bytes.size());
  for (const char c : bytes) {
    if (c != '\r' && c != '\n') joined += c;
  }
  return fromLocaleCharset(joined);
}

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
