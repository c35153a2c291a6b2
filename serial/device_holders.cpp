/*
 * Searches a /proc tree for the processes that have a device open or bear a given name. Both
 * searches walk the process numbers in rising order and take names from comm. Whatever vanishes or
 * may not be read during the walk is passed over without an error, so an empty result does not
 * prove that nobody holds the device.
 */
#include "device_holders.h"

#include <dirent.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstring>

namespace varendal {

namespace {

// The numbered entries of a directory: the processes under /proc, the descriptors under fd.
QList<int> numberedEntries(const QString& directory) {
  QList<int> numbers;
  DIR* dir = ::opendir(directory.toLocal8Bit().constData());
  if (dir == nullptr) return numbers;  // gone meanwhile, or not this user's to read
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    // The digits must span the whole name: "12a" has 2 of 3 characters and is skipped, as is
    // "self". A number too large for int is dropped below.
    if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name)) continue;
    bool ok = false;
    const int number = QByteArray(name).toInt(&ok);
    if (ok) numbers.append(number);
  }
  ::closedir(dir);
  // readdir promises no order; sorting makes the results repeatable.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

QString processName(const QString& processDirectory) {
  QFile comm(processDirectory + QStringLiteral("/comm"));
  if (!comm.open(QIODevice::ReadOnly)) return {};
  // The kernel ends the name with a newline, which would spoil the comparison in processesNamed.
  return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

QByteArray linkTarget(const QByteArray& link) {
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link.constData(), target, sizeof target);
  if (length <= 0) return {};
  // readlink writes no closing zero, so the length must be passed on.
  return QByteArray(target, static_cast<qsizetype>(length));
}

}  // namespace

QList<ProcessEntry> deviceHolders(const QString& devicePath, const QString& procRoot) {
  QList<ProcessEntry> holders;
  // A descriptor's link names the node by its canonical path, whatever name opened it.
  const QString canonical = QFileInfo(devicePath).canonicalFilePath();
  // Needed for more than speed: linkTarget returns an empty text on failure, which would equal an
  // empty wanted path and report false holders.
  if (canonical.isEmpty()) return holders;
  const QByteArray wanted = canonical.toLocal8Bit();
  for (const int pid : numberedEntries(procRoot)) {
    const QString processDirectory = QStringLiteral("%1/%2").arg(procRoot).arg(pid);
    const QByteArray fdDirectory = (processDirectory + QStringLiteral("/fd/")).toLocal8Bit();
    for (const int fd : numberedEntries(QString::fromLocal8Bit(fdDirectory))) {
      if (linkTarget(fdDirectory + QByteArray::number(fd)) != wanted) continue;
      holders.append({pid, processName(processDirectory)});
      // One matching descriptor is enough; a process with several is listed once.
      break;
    }
  }
  return holders;
}

QList<ProcessEntry> processesNamed(const QString& name, const QString& procRoot) {
  QList<ProcessEntry> found;
  for (const int pid : numberedEntries(procRoot)) {
    const QString processDirectory = QStringLiteral("%1/%2").arg(procRoot).arg(pid);
    if (processName(processDirectory) == name) found.append({pid, name});
  }
  return found;
}

}  // namespace varendal
