/*
 * Builds the frames behind the command and address buttons from the shared device address and
 * writes them to the port.
 */
#include "command_panel.h"

#include "number_text.h"
#include "receive_cycle.h"

namespace varendal {

CommandPanel::CommandPanel(SerialPort& port, ReceiveCycle& cycle, std::uint8_t& deviceAddress)
    : m_port(port), m_cycle(cycle), m_deviceAddress(deviceAddress) {}

bool CommandPanel::sendCommand(std::uint8_t code, bool startsPolling) {
  if (!m_port.write(buildCommandFrame(m_deviceAddress, code)).ok()) return false;
  // Reached only after a successful write, so a command that failed neither starts polling nor is
  // announced to observers.
  if (startsPolling) m_cycle.startPolling();
  emit commandSent(code);
  return true;
}

bool CommandPanel::assignAddress(const QString& addressText) {
  const auto address = textToByte(addressText.toStdString());
  if (!address) return false;
  // The new address stands even when the frame cannot go out.
  m_deviceAddress = *address;
  return m_port.write(buildAddressFrame(m_deviceAddress)).ok();
}

}  // namespace varendal
