#include "auto_reconnect.h"

namespace varendal {

AutoReconnect::AutoReconnect(PortControl& control, CommandPanel& commands)
    : m_control(control), m_commands(commands) {}

void AutoReconnect::setEnabled(bool enabled) {
  m_enabled = enabled;
  if (!enabled) m_waiting = false;
}

void AutoReconnect::onDeviceLost() { m_waiting = m_enabled; }

void AutoReconnect::onCommandSent(std::uint8_t code) {
  // A single output ends a continuous stream; other commands leave it as it was.
  if (code == code::kContinuousOutput) m_streaming = true;
  if (code == code::kSingleOutput) m_streaming = false;
}

bool AutoReconnect::poll() {
  if (!reopen()) return false;
  resumeStream();
  return true;
}

bool AutoReconnect::reopen() {
  if (!m_waiting) return false;
  if (m_control.port().isOpen()) {
    m_waiting = false;  // opened by hand meanwhile
    return false;
  }
  if (!m_control.reconnect()) return false;
  m_waiting = false;
  return true;
}

void AutoReconnect::resumeStream() {
  if (m_streaming) m_commands.sendCommand(code::kContinuousOutput, true);
}

}  // namespace varendal
