#pragma once

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace varendal {

// A directory standing in for /proc: process directories with a comm file and descriptor
// links to the paths a test names.
class FakeProc {
 public:
  bool ok() const { return m_dir.isValid(); }
  QString root() const { return m_dir.path(); }

  // A process with this command name whose descriptors 3, 4, ... link to the targets;
  // withFds false leaves out the fd directory, as for another user's process.
  bool addProcess(int pid, const QString& name, const QStringList& targets = {},
                  bool withFds = true) {
    const QString directory = m_dir.filePath(QString::number(pid));
    if (!QDir().mkpath(directory)) return false;
    QFile comm(directory + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::WriteOnly) || comm.write((name + u'\n').toLocal8Bit()) < 0) {
      return false;
    }
    if (!withFds) return true;
    if (!QDir().mkpath(directory + QStringLiteral("/fd"))) return false;
    int fd = 3;
    for (const QString& target : targets) {
      const QString link = QStringLiteral("%1/fd/%2").arg(directory).arg(fd++);
      if (::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()) != 0) {
        return false;
      }
    }
    return true;
  }

 private:
  QTemporaryDir m_dir;
};

}  // namespace varendal
