#pragma once

#include <QMap>
#include <QString>
#include <memory>

#include <cstdint>
#include <vector>

#include "pty_bus.h"
#include "pty_sensor.h"

namespace varendal {

// Starts the virtual sensor of --simulate and maps port 1 to it, unless the map already names
// a device for port 1; nullptr with the reason in error when it cannot start.
std::unique_ptr<PtySensor> startVirtualSensor(QMap<int, QString>& portMap, QString& error);
// The same for --simulate with --bus: the virtual bus with these addresses at the baud.
std::unique_ptr<PtyBus> startVirtualBus(QMap<int, QString>& portMap,
                                        const std::vector<std::uint8_t>& addresses,
                                        std::uint32_t baud, QString& error);

}  // namespace varendal
