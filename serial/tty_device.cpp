#include "tty_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#ifdef __linux__
#include <linux/serial.h>
#endif

#include "system_text.h"

namespace varendal {

namespace {

QString deviceMessage(const QString& path, int error) {
  return QStringLiteral("%1: %2").arg(path, systemMessage(error));
}

}  // namespace

SerialStatus checkDeviceNode(const QString& path) {
  const QByteArray native = path.toLocal8Bit();
  struct stat info {};
  if (::stat(native.constData(), &info) != 0) {
    // Copied at once, because building the message may overwrite errno.
    const int error = errno;
    const bool missing = error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
    return SerialStatus::failure(missing ? SerialError::NoSuchPort : SerialError::Other,
                                 deviceMessage(path, error));
  }
  if (!S_ISCHR(info.st_mode)) {
    return SerialStatus::failure(SerialError::NoSuchPort,
                                 QStringLiteral("%1: not a serial device").arg(path));
  }
  return SerialStatus::success();
}

bool userMayAccess(const QString& path) {
  const QByteArray native = path.toLocal8Bit();
  if (::access(native.constData(), R_OK | W_OK) == 0) return true;
  // Only a refusal counts as no: a missing node also gives true here, and checkDeviceNode is what
  // reports it.
  return errno != EACCES && errno != EPERM;
}

SerialStatus lockDevice(int fd, const QString& path) {
  int locked = 0;
  do {
    // LOCK_NB makes a held lock fail with EWOULDBLOCK instead of waiting. The lock belongs to the
    // open file description, so a second open in this same process conflicts too.
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  // Where the system keeps no such locks the device stays as TIOCEXCL and Qt leave it.
  if (locked == 0 || errno != EWOULDBLOCK) return SerialStatus::success();
  return SerialStatus::failure(
      SerialError::PortInUse,
      QStringLiteral("%1: the device is open elsewhere (locked)").arg(path));
}

void requestLowLatency(int fd) {
#ifdef __linux__
  // Ptys and many drivers do not know the request; the port then works as it is.
  serial_struct info{};
  if (::ioctl(fd, TIOCGSERIAL, &info) != 0) return;
  // The flag is added to the settings just read, so the driver gets its other values back
  // unchanged.
  info.flags |= ASYNC_LOW_LATENCY;
  (void)::ioctl(fd, TIOCSSERIAL, &info);
#else
  (void)fd;
#endif
}

std::optional<int> pendingInputBytes(int fd) {
  int count = 0;
  if (::ioctl(fd, FIONREAD, &count) != 0) return std::nullopt;
  return count;
}

std::optional<ByteBlock> readWaiting(int fd, int maxBytes) {
  // A negative maxBytes becomes 0, since the cast to size_t would otherwise ask for a huge block.
  ByteBlock bytes(static_cast<std::size_t>(maxBytes > 0 ? maxBytes : 0));
  if (bytes.empty()) return bytes;
  ssize_t got = 0;
  do {
    // The descriptor must already be non-blocking, or its tty set to return at once; nothing here
    // arranges that.
    got = ::read(fd, bytes.data(), bytes.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    // Nothing waiting is no failure: it yields an empty block, while nullopt is kept for a lost
    // device.
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
    got = 0;
  } else if (got == 0 && hasHungUp(fd)) {
    // A raw tty also reads 0 when idle; only a hang-up makes it the end.
    return std::nullopt;
  }
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

std::optional<std::size_t> writeWaitless(int fd, const std::uint8_t* bytes, std::size_t size) {
  ssize_t put = 0;
  do {
    put = ::write(fd, bytes, size);
  } while (put < 0 && errno == EINTR);
  if (put >= 0) return static_cast<std::size_t>(put);
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
  return std::nullopt;
}

bool hasHungUp(int fd) {
  pollfd probe{fd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&probe, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return true;
  // poll reports these three even though only POLLIN was asked for. Waiting input alone gives
  // false.
  return (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

OpenTrial tryOpen(const QString& path) {
  OpenTrial trial;
  int fd = -1;
  do {
    fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    trial.error = errno;
    return trial;
  }
  // True only when another open holds the lock, because lockDevice counts other flock errors as
  // success.
  trial.locked = !lockDevice(fd, path).ok();
  trial.terminal = ::isatty(fd) == 1;
#ifdef __linux__
  serial_struct info{};
  if (::ioctl(fd, TIOCGSERIAL, &info) == 0)
    trial.lowLatency = (info.flags & ASYNC_LOW_LATENCY) != 0;
#endif
  ::close(fd);  // the lock, if this look took it, goes with the descriptor
  return trial;
}

}  // namespace varendal
