#include "station_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "system_text.h"

namespace varendal {

StationLock::Take StationLock::take(const QString& path, const QString& station) {
  const QString directory = QFileInfo(path).absolutePath();
  std::error_code made;
  std::filesystem::create_directories(QFile::encodeName(directory).toStdString(), made);
  if (made) {
    return {nullptr, QStringLiteral("cannot make the state directory %1: %2")
                         .arg(directory, systemMessage(made.value()))};
  }
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    return {nullptr, QStringLiteral("cannot open %1: %2").arg(path, systemMessage(errno))};
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    char buffer[128] = {};
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    ::close(fd);
    // "PID STATION": the holder's own words, not this process's guess.
    const QString held = got > 0 ? QString::fromUtf8(buffer, int(got)).trimmed() : QString();
    const QString pid = held.section(u' ', 0, 0);
    const QString holder = held.section(u' ', 1, 1);
    if (error == EWOULDBLOCK) {
      return {nullptr, QStringLiteral("station %1 is running already (pid %2), holding %3")
                           .arg(holder.isEmpty() ? station : holder,
                                pid.isEmpty() ? QStringLiteral("unknown") : pid, path)};
    }
    return {nullptr, QStringLiteral("cannot lock %1: %2").arg(path, systemMessage(error))};
  }
  const std::string held = std::to_string(::getpid()) + " " + station.toUtf8().toStdString() + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, held.data(), held.size(), 0) < 0) {
    // The lock holds without the pid; only the message of a second process is poorer.
  }
  return {std::unique_ptr<StationLock>(new StationLock(fd)), QString()};
}

StationLock::~StationLock() {
  // Closing lets go of the lock; the file stays, as the next start takes it again.
  ::close(m_fd);
}

}  // namespace varendal
