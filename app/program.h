#pragma once

#include <QString>
#include <memory>

#include "app_options.h"
#include "clock.h"
#include "main_window.h"
#include "pty_sensor.h"
#include "qt_serial_port.h"
#include "session.h"

namespace varendal {

// The program's parts as main wires them: the optional virtual sensor, the serial port on
// its device map, the session and the window. Needs a QApplication.
class Program {
 public:
  // Starts the virtual sensor when asked for; nullptr with the reason in error on failure.
  static std::unique_ptr<Program> create(const AppOptions& options, QString& error);

  MainWindow& window() { return m_window; }
  Session& session() { return m_session; }
  // The virtual sensor's device, empty without --simulate.
  QString simulatedDevice() const;

 private:
  Program(const AppOptions& options, std::unique_ptr<PtySensor> sensor,
          const QMap<int, QString>& portMap);

  // Declared first: the port closes before the sensor stops.
  std::unique_ptr<PtySensor> m_sensor;
  QtSerialPort m_port;
  SystemClock m_clock;
  Session m_session;
  MainWindow m_window;
};

}  // namespace varendal
