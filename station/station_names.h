#pragma once

#include <QString>

#include "station_name.h"

namespace varendal {

// Station, line and sensor names keep one rule (protocol's station_name.h), so that a name
// stands as it is in a topic, a file name and a metric label.
inline bool isValidName(const QString& name) {
  return isValidStationName(name.toUtf8().toStdString());
}
// The rule as a message says it.
inline QString nameRuleText() {
  return QStringLiteral("ASCII letters, digits, - and _, 1 to %1 characters")
      .arg(kStationNameMaxChars);
}

}  // namespace varendal
