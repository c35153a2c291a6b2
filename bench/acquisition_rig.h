#pragma once

#include <QTemporaryDir>
#include <QTimer>
#include <cstdint>
#include <optional>

#include "clock.h"
#include "qt_serial_port.h"
#include "session.h"

namespace varendal {

// The real acquisition path as the program builds it: the Qt port, the session with its
// receive cycle on the 3 ms precise timer, and the log in a temporary directory.
struct AcquisitionRig {
  explicit AcquisitionRig(std::uint8_t deviceAddress) : address(deviceAddress) {}

  // Creates the log, sets this baud and opens the device with the toggle; a failure's words.
  std::optional<QString> open(const QString& devicePath, int baud) {
    if (const LogStatus s = session.startUp(QString::number(address)); !s.ok) return s.detail;
    session.applyBaud(QString::number(baud));
    session.openToggle(devicePath);
    if (!port.isOpen()) return session.portControl().view().errorDetail;
    return std::nullopt;
  }

  QTemporaryDir dir;
  std::uint8_t address;
  SystemClock clock;
  QtSerialPort port;
  Session session{port, dir.path(), clock};
  ReceiveCycle& cycle = session.receiveCycle();
  // Timer3, which the idle figures stop and start themselves.
  QTimer& timer = *session.findChild<QTimer*>(QStringLiteral("Timer3"));
};

}  // namespace varendal
