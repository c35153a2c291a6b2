#include "caption_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>

#include "locale_charset.h"

namespace varendal {

namespace {

// Reads at most limit bytes of a regular file; a FIFO or a device never gets to block.
std::optional<QByteArray> readRegularFileStart(const QString& path, qint64 limit) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<QByteArray> bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    QByteArray read(qsizetype(limit), Qt::Uninitialized);
    qsizetype have = 0;
    for (;;) {
      const ssize_t n = ::read(fd, read.data() + have, size_t(read.size() - have));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      have += n;
      if (n == 0 || have == read.size()) {
        read.truncate(have);
        bytes = std::move(read);
        break;
      }
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::optional<QString> readCaptionFile(const QString& path) {
  const std::optional<QByteArray> bytes = readRegularFileStart(path, kCaptionFileReadBytes);
  if (!bytes) return std::nullopt;
  // Lines are joined without their ends and without any separator.
  QByteArray joined;
  joined.reserve(bytes->size());
  for (const char c : *bytes) {
    if (c != '\r' && c != '\n') joined += c;
  }
  return fromLocaleCharset(joined).left(kCaptionMaxChars);
}

}  // namespace varendal
