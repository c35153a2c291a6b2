#include "notify_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace varendal {

bool sendNotifyDatagram(const QByteArray& address, const QByteArray& state) {
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  const bool abstract = address.startsWith('@');
  if (!(abstract || address.startsWith('/')) || address.size() < 2 ||
      std::size_t(address.size()) >= sizeof to.sun_path)
    return false;
  std::memcpy(to.sun_path, address.constData(), std::size_t(address.size()));
  if (abstract) to.sun_path[0] = '\0';  // the name is the bytes after it, no end mark
  const socklen_t length =
      socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(address.size()) + (abstract ? 0 : 1));
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const ssize_t sent = ::sendto(fd, state.constData(), std::size_t(state.size()), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), length);
  ::close(fd);
  return sent == state.size();
}

std::optional<std::chrono::microseconds> watchdogPeriod(const QByteArray& usec,
                                                        const QByteArray& pid, long ownPid) {
  bool ok = false;
  const qulonglong period = usec.toULongLong(&ok);
  if (!ok || period == 0) return std::nullopt;
  if (!pid.isEmpty()) {
    const qlonglong meant = pid.toLongLong(&ok);
    if (!ok || meant != ownPid) return std::nullopt;
  }
  return std::chrono::microseconds(period);
}

}  // namespace varendal
