#pragma once

#include <QString>
#include <QStringList>

namespace varendal {

// The links in a directory (such as /dev/serial/by-id) that resolve to the same device as
// the path, as full paths in name order; empty when the directory or the device is missing.
QStringList deviceLinks(const QString& devicePath, const QString& directory);

// The name that survives a replug: the first link in byIdDirectory that resolves to the
// device, else the path as given. A path already in that directory stays as it is.
QString byIdName(const QString& devicePath,
                 const QString& byIdDirectory = QStringLiteral("/dev/serial/by-id"));

}  // namespace varendal
