#pragma once

#include <QString>

namespace varendal {

// Station, line and sensor names: ASCII letters, digits, "-" and "_", 1 to 64 characters, so
// that a name stands as it is in a topic, a file name and a metric label.
inline constexpr int kNameMax = 64;

bool isValidName(const QString& name);
// The rule as a message says it.
QString nameRuleText();

}  // namespace varendal
