#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "serial_port.h"

namespace varendal {

// What a port-box text names, read as the main window reads its own box: a text that starts
// with "/" is a device path, any other is a port number.
struct PortName {
  QString devicePath;  // empty when a number
  std::int16_t number = 0;
};

// nullopt when the text is a number that does not fit.
std::optional<PortName> parsePortText(const QString& portText);
void selectPort(SerialPort& port, const PortName& name);
// Both at once; false, and nothing selected, when the number does not fit.
bool selectPortByText(SerialPort& port, const QString& portText);

// The status line's text for an open that failed, by error number as the main window shows
// it: "串口不存在", "串口被占用", else "串口打开失败".
QString openFailureText(const SerialStatus& failure);

}  // namespace varendal
