#pragma once

#include <QTemporaryDir>
#include <QTimer>
#include <cstdint>
#include <optional>

#include "angle_log.h"
#include "clock.h"
#include "line_settings.h"
#include "qt_serial_port.h"
#include "receive_cycle.h"

namespace varendal {

// The real acquisition path as the program wires it: the Qt port, the receive cycle on its
// 3 ms precise timer and the log in a temporary directory.
struct AcquisitionRig {
  explicit AcquisitionRig(std::uint8_t deviceAddress, int tickMs) : address(deviceAddress) {
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(tickMs);
    QObject::connect(&timer, &QTimer::timeout, [this] { cycle.tick(); });
    cycle.onStartTimer([this] { timer.start(); });
  }

  // Creates the log, selects the device at this baud and opens it; a failure's words.
  std::optional<QString> open(const QString& devicePath, int baud) {
    if (const LogStatus s = log.createLog(); !s.ok) return s.detail;
    port.setDevicePath(devicePath);
    if (const SerialStatus s = port.setSettings(lineSettingsText(baud)); !s.ok()) {
      return s.message;
    }
    if (const SerialStatus s = port.open(); !s.ok()) return s.message;
    return std::nullopt;
  }

  QTemporaryDir dir;
  ClockTexts texts;
  std::uint8_t address;
  SystemClock clock;
  AngleLog log{dir.path(), texts};
  QtSerialPort port;
  ReceiveCycle cycle{port, log, texts, address, clock};
  QTimer timer;
};

}  // namespace varendal
