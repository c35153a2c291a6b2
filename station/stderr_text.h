#pragma once

#include <QString>

#include "serial_port.h"

namespace varendal {

// Lines on stderr are English. A Chinese text is quoted where it names what the window
// shows, and left out under a locale whose charset cannot show it.
QString windowWords(const QString& chinese);
bool localeShowsChinese();

// A line for a failure the window shows on its status line: the English words, the system's,
// then the window's text, "cannot write the log: No space left on device (日志写入失败)".
QString windowFailureLine(const QString& windowText, const QString& detail);

// "no such port", "port in use" or "cannot open the port", with the system's words and the
// window's text: "port in use: Resource busy (串口被占用)".
QString openFailureLine(const SerialStatus& failure);

}  // namespace varendal
