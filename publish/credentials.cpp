/*
 * Reads a broker's user name and password from a small private file and returns either both or an
 * error. The file is opened, checked, read up to a bound, closed and only then split into lines.
 * Text after the second line is ignored.
 */
#include "credentials.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <cerrno>

#include "system_text.h"

namespace varendal {

namespace {

// A credentials file is two short lines; anything far larger is not one.
constexpr qsizetype kMaxBytes = 4096;

CredentialsLoad refused(const QString& path, const QString& why) {
  return {std::nullopt, QStringLiteral("credentials file \"%1\": %2").arg(path, why)};
}

QString lineAt(const QList<QByteArray>& lines, qsizetype i) {
  // A missing line comes back as an empty string, so the caller treats it like a blank one.
  if (i >= lines.size()) return {};
  QByteArray line = lines[i];
  if (line.endsWith('\r')) line.chop(1);
  return QString::fromUtf8(line);
}

}  // namespace

// O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, which is then refused
// as not a regular file.
CredentialsLoad loadCredentials(const QString& path) {
  // Opened first and checked through the descriptor, so the checks hold for what is read.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return refused(path, systemMessage(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refused(path, QStringLiteral("not a regular file"));
  }
  // A single group or other bit is enough to refuse: 0640 fails, while 0600 and 0400 pass.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ::close(fd);
    return refused(path, QStringLiteral("others may read it (mode %1); make it readable by its "
                                        "owner only, for example with chmod 600")
                             .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
  }
  // One byte more than allowed, so that a file of exactly 4096 bytes can be told from a longer
  // one.
  QByteArray bytes(kMaxBytes + 1, Qt::Uninitialized);
  qsizetype got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Taken before the close, which may change errno.
      const QString why = systemMessage(errno);
      ::close(fd);
      return refused(path, why);
    }
    if (n == 0) break;
    got += n;
  }
  ::close(fd);
  if (got > kMaxBytes) return refused(path, QStringLiteral("longer than two short lines"));
  bytes.truncate(got);
  const QList<QByteArray> lines = bytes.split('\n');
  BrokerCredentials credentials{lineAt(lines, 0), lineAt(lines, 1)};
  if (credentials.user.isEmpty()) return refused(path, QStringLiteral("no user name on line 1"));
  if (lines.size() < 2 || credentials.password.isEmpty()) {
    return refused(path, QStringLiteral("no password on line 2"));
  }
  return {credentials, {}};
}

}  // namespace varendal
