#pragma once

#include <QStringList>

namespace varendal {

// The device paths of the serial ports the system lists now.
QStringList systemSerialPorts();

}  // namespace varendal
