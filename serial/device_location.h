#pragma once

#include <QString>

namespace varendal {

// The device a port name stands for, as QSerialPort takes it: a path as it is, a bare name
// under /dev.
QString systemLocation(const QString& name);

}  // namespace varendal
