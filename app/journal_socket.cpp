#include "journal_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace varendal {

QByteArray journalDatagram(const std::vector<QByteArray>& fields) {
  QByteArray datagram;
  for (const QByteArray& field : fields) {
    const qsizetype equals = field.indexOf('=');
    const QByteArray value = equals < 0 ? QByteArray() : field.mid(equals + 1);
    if (!value.contains('\n')) {
      datagram += field;
      datagram += '\n';
      continue;
    }
    datagram += field.left(equals);
    datagram += '\n';
    quint64 size = quint64(value.size());
    for (int byte = 0; byte < 8; ++byte, size >>= 8) datagram += char(size & 0xff);
    datagram += value;
    datagram += '\n';
  }
  return datagram;
}

bool sendJournalEntry(const std::vector<QByteArray>& fields, const char* path) {
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof to.sun_path) return false;
  std::memcpy(to.sun_path, path, length);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const QByteArray datagram = journalDatagram(fields);
  const ssize_t sent =
      ::sendto(fd, datagram.constData(), std::size_t(datagram.size()), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&to), socklen_t(sizeof to));
  ::close(fd);
  return sent == datagram.size();
}

}  // namespace varendal
