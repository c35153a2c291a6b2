/*
 * Takes and releases the lock that keeps a station to one process. take makes the directory, opens
 * the file, locks it without waiting and only then writes its pid; a failure on the way returns no
 * lock but a message. The lock lives as long as the descriptor the StationLock owns.
 */
#include "station_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "system_text.h"

namespace varendal {

StationLock::Take StationLock::take(const QString& directory, const QString& station) {
  std::error_code made;
  std::filesystem::create_directories(QFile::encodeName(directory).toStdString(), made);
  if (made) {
    return {nullptr, QStringLiteral("cannot make the state directory %1: %2")
                         .arg(directory, systemMessage(made.value()))};
  }
  const QString path = QDir(directory).filePath(QLatin1String(kFileName));
  const QByteArray name = QFile::encodeName(path);
  // No O_TRUNC: emptying the file before the lock is won would wipe the running holder's pid.
  // O_CLOEXEC keeps a started program from inheriting the descriptor and with it the lock.
  const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    return {nullptr, QStringLiteral("cannot open %1: %2").arg(path, systemMessage(errno))};
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once, since pread and close may change errno.
    const int error = errno;
    char buffer[32] = {};
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    ::close(fd);
    const QString holder = got > 0 ? QString::fromLatin1(buffer, int(got)).trimmed() : QString();
    if (error == EWOULDBLOCK) {
      return {nullptr,
              QStringLiteral("station %1 is running already (pid %2), holding %3")
                  .arg(station, holder.isEmpty() ? QStringLiteral("unknown") : holder, path)};
    }
    return {nullptr, QStringLiteral("cannot lock %1: %2").arg(path, systemMessage(error))};
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Truncated first, so a shorter pid leaves no digits of a longer one behind.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The lock holds without the pid; only the message of a second process is poorer.
  }
  return {std::unique_ptr<StationLock>(new StationLock(fd)), QString()};
}

StationLock::~StationLock() {
  // Closing lets go of the lock; the file stays, as the next start takes it again.
  ::close(m_fd);
}

}  // namespace varendal
