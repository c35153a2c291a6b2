#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace varendal {

// Plain decimal digits only, within low..high; toInt alone would take blanks and signs.
std::optional<qint64> wholeNumber(const QString& text, qint64 low, qint64 high);

// A path from the command line, taken from the current directory.
QString absolutePath(const QString& path);

// "N=DEVICE" with N a positive number and a device that is not empty (--port).
std::optional<std::pair<int, QString>> portMapping(const QString& value);

// "HOST", "HOST:PORT", "[ADDRESS]:PORT" for an IPv6 address (--mqtt); the port 1883 unless
// given.
std::optional<std::pair<QString, int>> brokerAddress(const QString& text);

}  // namespace varendal
