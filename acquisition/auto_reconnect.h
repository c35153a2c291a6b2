#pragma once

#include <cstdint>

#include "command_panel.h"
#include "port_control.h"

namespace varendal {

// Watches for a vanished device to come back, reopens it with the same settings and, when
// continuous output had been asked for, asks for it again so that measurements resume.
class AutoReconnect {
 public:
  AutoReconnect(PortControl& control, CommandPanel& commands);

  void setEnabled(bool enabled);
  bool enabled() const { return m_enabled; }
  bool waiting() const { return m_waiting; }

  // The open device vanished: start watching for it.
  void onDeviceLost();
  // The operator took the port into their own hands: stop watching.
  void cancel() { m_waiting = false; }
  // Every command that went out, to know whether continuous output was asked for last.
  void onCommandSent(std::uint8_t code);
  // One look for the device; true when it was reopened (and the stream asked for again).
  bool poll();
  // poll() in its two steps, so that an observer can hear of the reopen before the stream
  // is asked for again: one look, true when reopened; then continuous output if it was last.
  bool reopen();
  void resumeStream();

 private:
  PortControl& m_control;
  CommandPanel& m_commands;
  bool m_enabled = true;
  bool m_waiting = false;
  bool m_streaming = false;
};

}  // namespace varendal
