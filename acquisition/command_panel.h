#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

#include "command_frames.h"
#include "serial_port.h"

namespace varendal {

class ReceiveCycle;

// The logic behind the command buttons and the address button. A failure ends the click at
// the failing step and shows nothing.
class CommandPanel : public QObject {
  Q_OBJECT

 public:
  CommandPanel(SerialPort& port, ReceiveCycle& cycle, std::uint8_t& deviceAddress);

  // Sends one command to the current device address; returns whether it went out.
  bool sendCommand(std::uint8_t code, bool startsPolling);
  // The address button with the address box's text.
  bool assignAddress(const QString& addressText);

 signals:
  // Every command that went out (the plot's requested rate, reconnecting).
  void commandSent(std::uint8_t code);

 private:
  SerialPort& m_port;
  ReceiveCycle& m_cycle;
  std::uint8_t& m_deviceAddress;
};

}  // namespace varendal
