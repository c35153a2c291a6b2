#include "open_failure.h"

namespace varendal {

SerialStatus openFailure(QSerialPort::SerialPortError error, const QString& qtMessage,
                         const QString& devicePath, bool userHasAccess) {
  const QString message = QStringLiteral("%1: %2").arg(devicePath, qtMessage);
  switch (error) {
    case QSerialPort::DeviceNotFoundError:
    // A node with nothing behind it (a ttyS without a UART) answers with an I/O error.
    case QSerialPort::ResourceError:
      return SerialStatus::failure(SerialError::NoSuchPort, message);
    case QSerialPort::PermissionError:
      if (userHasAccess) return SerialStatus::failure(SerialError::PortInUse, message);
      return SerialStatus::failure(
          SerialError::Other,
          QStringLiteral("%1: permission denied: this user lacks the right to use the device; "
                         "membership of the 'dialout' group gives it "
                         "(sudo usermod -aG dialout $USER, then log in again)")
              .arg(devicePath));
    default:
      return SerialStatus::failure(SerialError::Other, message);
  }
}

}  // namespace varendal
