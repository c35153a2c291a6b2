#pragma once

#include <QString>

#include "serial_port.h"

namespace varendal {

// Lines on stderr are English. A Chinese text is quoted where it names what the window
// shows, and left out under a locale whose charset cannot show it.
QString windowWords(const QString& chinese);
bool localeShowsChinese();

// "no such port", "port in use" or "cannot open the port", with the system's words and the
// window's text: "port in use: Resource busy (串口被占用)".
QString openFailureLine(const SerialStatus& failure);

}  // namespace varendal
