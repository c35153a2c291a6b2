#include "run_id.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>

#include "system_text.h"

namespace varendal {

QString runIdFile(const QString& stateDirectory) {
  return QDir(stateDirectory).filePath(QStringLiteral("last-run"));
}

RunIdTake takeRunId(const QString& stateDirectory, std::int64_t nowMs) {
  RunIdTake taken;
  const QString path = runIdFile(stateDirectory);
  std::int64_t last = 0;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    bool ok = false;
    last = file.readAll().trimmed().toLongLong(&ok);
    if (!ok) {
      taken.error = QStringLiteral(
                        "the last run id in \"%1\" cannot be read; remove the file if the "
                        "station's runs may start again from the clock")
                        .arg(path);
      return taken;
    }
  } else if (file.exists()) {
    taken.error = QStringLiteral("\"%1\" cannot be read: %2").arg(path, file.errorString());
    return taken;
  }
  taken.run = std::max(nowMs, last + 1);
  taken.previous = last;
  QDir().mkpath(stateDirectory);
  // Written whole beside it and renamed over it: a crash leaves the old id or the new.
  QSaveFile save(path);
  if (!save.open(QIODevice::WriteOnly) ||
      save.write(QByteArray::number(qint64(taken.run)) + '\n') < 0 || !save.commit()) {
    taken.error = QStringLiteral(
                      "\"%1\" cannot be written: %2; the station's run id would "
                      "not be kept")
                      .arg(path, save.errorString());
    taken.run = 0;
    return taken;
  }
  // The new name on the disk, so a power loss cannot bring back the old id.
  const int fd =
      ::open(QFile::encodeName(stateDirectory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return taken;
}

}  // namespace varendal
