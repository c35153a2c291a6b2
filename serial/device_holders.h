#pragma once

#include <QList>
#include <QString>

namespace varendal {

// A process as /proc shows it: its number and its command name (/proc/<pid>/comm).
struct ProcessEntry {
  int pid = 0;
  QString name;

  friend bool operator==(const ProcessEntry&, const ProcessEntry&) = default;
};

// The processes that have the device open, found through the links of their descriptors
// (<procRoot>/<pid>/fd/*); only processes whose descriptors this user may read are seen.
QList<ProcessEntry> deviceHolders(const QString& devicePath,
                                  const QString& procRoot = QStringLiteral("/proc"));

// The running processes with this command name; every user may read the names.
QList<ProcessEntry> processesNamed(const QString& name,
                                   const QString& procRoot = QStringLiteral("/proc"));

}  // namespace varendal
