#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "angle_log.h"
#include "auto_reconnect.h"
#include "caption_file.h"
#include "clock.h"
#include "command_panel.h"
#include "port_control.h"
#include "receive_cycle.h"

namespace varendal {

// Everything behind the window: the program-wide values and the plain classes that the
// widgets forward their events to.
class Session {
 public:
  Session(SerialPort& port, const QString& logDirectory, const Clock& clock);

  // The start-up steps that are not the window's own: numbering, log, device address.
  LogStatus startUp(const QString& addressText);

  SerialPort& port() { return m_port; }
  PortControl& portControl() { return m_portControl; }
  AngleLog& log() { return m_log; }
  ReceiveCycle& receiveCycle() { return m_cycle; }
  CommandPanel& commandPanel() { return m_commands; }
  AutoReconnect& autoReconnect() { return m_reconnect; }
  std::uint8_t deviceAddress() const { return m_deviceAddress; }
  void setDeviceAddress(std::uint8_t address) { m_deviceAddress = address; }
  const ClockTexts& clockTexts() const { return m_clockTexts; }

 private:
  SerialPort& m_port;
  std::uint8_t m_deviceAddress = 2;
  ClockTexts m_clockTexts;
  PortControl m_portControl;
  AngleLog m_log;
  ReceiveCycle m_cycle;
  CommandPanel m_commands;
  AutoReconnect m_reconnect;
};

}  // namespace varendal
