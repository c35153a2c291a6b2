/*
 * Points a serial port at what the operator typed and puts a failed opening into words.
 */
#include "bus_port.h"

#include <optional>
#include <string>

#include "number_text.h"

namespace varendal {

bool selectPortByText(SerialPort& port, const QString& portText) {
  const QString trimmed = portText.trimmed();
  // A leading slash marks a device path, so "/dev/ttyS1" is not searched for a number.
  if (trimmed.startsWith(u'/')) {
    port.setDevicePath(trimmed);
    return true;
  }
  const std::optional<std::int16_t> number = leadingNumberToInt16(portText.toStdString());
  // Without a number the port keeps its former setting, and the caller learns of it from the
  // result.
  if (!number) return false;
  port.setCommPort(*number);
  return true;
}

QString openFailureText(const SerialStatus& failure) {
  switch (failure.error) {
    case SerialError::NoSuchPort:
      return QStringLiteral("串口不存在");
    case SerialError::PortInUse:
      return QStringLiteral("串口被占用");
    default:
      return QStringLiteral("串口打开失败");
  }
}

}  // namespace varendal
