#include "runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdlib>

#include "system_text.h"

namespace varendal {

std::optional<QString> providePrivateRuntimeDir(const QString& base) {
  if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) return std::nullopt;
  const QString path = QStringLiteral("%1/varendal-runtime-%2").arg(base).arg(::geteuid());
  const QByteArray name = QFile::encodeName(path);
  if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
    return QStringLiteral("%1: %2").arg(path, systemMessage(errno));
  // Another user's folder or a link put there must not be taken.
  struct stat st {};
  if (::lstat(name.constData(), &st) != 0)
    return QStringLiteral("%1: %2").arg(path, systemMessage(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return QStringLiteral("%1 is not a folder of this user's own").arg(path);
  if ((st.st_mode & 0777) != 0700 && ::chmod(name.constData(), 0700) != 0)
    return QStringLiteral("%1: %2").arg(path, systemMessage(errno));
  qputenv("XDG_RUNTIME_DIR", name);
  return std::nullopt;
}

}  // namespace varendal
