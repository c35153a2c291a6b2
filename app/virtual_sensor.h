#pragma once

#include <QMap>
#include <QString>
#include <memory>

#include "pty_sensor.h"

namespace varendal {

// Starts the virtual sensor of --simulate and maps port 1 to it, unless the map already names
// a device for port 1; nullptr with the reason in error when it cannot start.
std::unique_ptr<PtySensor> startVirtualSensor(QMap<int, QString>& portMap, QString& error);

}  // namespace varendal
