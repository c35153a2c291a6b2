/*
 * Finds the links that lead to a device by resolving each entry of a directory and comparing
 * identities.
 */
#include "device_names.h"

#include <QDir>
#include <QFileInfo>

#include "device_identity.h"

namespace varendal {

QStringList deviceLinks(const QString& devicePath, const QString& directory) {
  QStringList links;
  if (!deviceIdentity(devicePath)) return links;
  const QDir dir(directory);
  // Without QDir::System the list would leave out links that lead to device nodes.
  const QStringList names =
      dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& name : names) {
    const QString link = dir.filePath(name);
    if (QFileInfo(link).isSymLink() && sameDevice(link, devicePath)) links.append(link);
  }
  return links;
}

QString byIdName(const QString& devicePath, const QString& byIdDirectory) {
  // Compares path text only, so a by-id name is kept even while its device is unplugged.
  if (QFileInfo(devicePath).absolutePath() == QDir(byIdDirectory).absolutePath()) {
    return devicePath;
  }
  const QStringList links = deviceLinks(devicePath, byIdDirectory);
  return links.isEmpty() ? devicePath : links.first();
}

}  // namespace varendal
