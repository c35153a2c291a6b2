#include "sensor_key.h"

#include <QDir>
#include <QFileInfo>

#include "device_identity.h"
#include "device_names.h"

namespace varendal {

std::optional<QString> lastingSensorKey(const QString& devicePath, std::uint8_t address,
                                        const QString& byIdDirectory) {
  if (devicePath.isEmpty() || !deviceIdentity(devicePath)) return std::nullopt;
  const QString node = QFileInfo(devicePath).canonicalFilePath();
  if (node.startsWith(QLatin1String("/dev/pts/")) || node == QLatin1String("/dev/ptmx"))
    return std::nullopt;
  QString name = byIdName(devicePath, byIdDirectory);
  const bool byId = QFileInfo(name).absolutePath() == QDir(byIdDirectory).absolutePath();
  if (!byId) name = node;
  return QStringLiteral("%1%2#%3").arg(QLatin1String(kSensorKeyPrefix), name).arg(address);
}

}  // namespace varendal
