/*
 * Checks names and words the rule; both use kNameMax, so message and check agree on the length.
 * Comparing code units refuses letters such as "é".
 */
#include "station_names.h"

namespace varendal {

bool isValidName(const QString& name) {
  if (name.isEmpty() || name.size() > kNameMax) return false;
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                    u == '-' || u == '_';
    if (!ok) return false;
  }
  return true;
}

QString nameRuleText() {
  return QStringLiteral("ASCII letters, digits, - and _, 1 to %1 characters").arg(kNameMax);
}

}  // namespace varendal
