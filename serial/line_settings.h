#pragma once

#include <optional>

#include <QString>

#include "line_timing.h"

namespace varendal {

// The baud box offers the six line speeds, in the order it compares them.
inline constexpr const auto& kBaudRates = kLineSpeeds;

// The settings text of a line speed: "<baud>,N,8,1".
QString lineSettingsText(int baud);
// The same for a baud as the baud box shows it.
QString lineSettingsText(const QString& baudText);

// The line speed of one of the six settings texts, compared exactly; nullopt for any other.
std::optional<int> baudOfLineSettings(const QString& settings);

}  // namespace varendal
