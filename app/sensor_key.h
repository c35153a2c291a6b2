#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace varendal {

// The name a sensor's relative zero is kept under: the port by a name that stays with the
// device (its /dev/serial/by-id link, which carries the adapter's serial, else the node a
// built-in port resolves to) plus the sensor's address on it. A pseudo terminal is made
// afresh for each run and reused for others, so it names no lasting sensor: nullopt, as for
// a path that names nothing.
std::optional<QString> lastingSensorKey(
    const QString& devicePath, std::uint8_t address,
    const QString& byIdDirectory = QStringLiteral("/dev/serial/by-id"));

// Keys of that form start so; entries of a device path alone, kept before, never match one.
inline constexpr const char* kSensorKeyPrefix = "device:";

}  // namespace varendal
