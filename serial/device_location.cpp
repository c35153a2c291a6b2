/*
 * Puts bare names under /dev, so ttyS0 becomes /dev/ttyS0, and leaves paths unchanged.
 */
#include "device_location.h"

namespace varendal {

QString systemLocation(const QString& name) {
  if (name.startsWith(u'/') || name.startsWith(QLatin1String("./")) ||
      name.startsWith(QLatin1String("../"))) {
    return name;
  }
  return QStringLiteral("/dev/") + name;
}

}  // namespace varendal
