#pragma once

#include <array>
#include <optional>

#include <QString>

namespace varendal {

// The six line speeds that the baud box offers, in the order it compares them.
inline constexpr std::array<int, 6> kBaudRates{1200, 2400, 4800, 9600, 19200, 38400};

// The settings text of a line speed: "<baud>,N,8,1".
QString lineSettingsText(int baud);

// The line speed of one of the six settings texts, compared exactly; nullopt for any other.
std::optional<int> baudOfLineSettings(const QString& settings);

}  // namespace varendal
