/*
 * Turns port-box text into a port selection, and a failed open into the status line's text.
 * Parsing touches no port, so a caller can turn down a number that does not fit before anything is
 * selected.
 */
#include "port_text.h"

#include <optional>
#include <string>

#include "number_text.h"

namespace varendal {

std::optional<PortName> parsePortText(const QString& portText) {
  const QString trimmed = portText.trimmed();
  // The 0 is only a filler: selectPort looks at the path first and then never reads the number.
  if (trimmed.startsWith(u'/')) return PortName{trimmed, 0};
  const std::optional<std::int16_t> number = leadingNumberToInt16(portText.toStdString());
  if (!number) return std::nullopt;
  return PortName{QString(), *number};
}

void selectPort(SerialPort& port, const PortName& name) {
  if (!name.devicePath.isEmpty())
    port.setDevicePath(name.devicePath);
  else
    port.setCommPort(name.number);
}

bool selectPortByText(SerialPort& port, const QString& portText) {
  const std::optional<PortName> name = parsePortText(portText);
  if (name) selectPort(port, *name);
  return name.has_value();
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
