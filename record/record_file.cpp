#include "record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include "system_text.h"

namespace varendal {

namespace {

// Read too, so that rows taken after a removal can be read back.
constexpr int kAppendFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

RecordFile::~RecordFile() { close(); }

std::optional<int> RecordFile::create(const QString& path, std::string_view header) {
  forget();
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), kAppendFlags | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return errno;
  // Watched before the look, so that a removal after the look is reported.
  m_size = 0;
  m_watch.watch(fd, &m_size);
  struct stat made {};
  if (::fstat(fd, &made) != 0) {
    const int error = errno;
    m_watch.stop();
    ::close(fd);
    ::unlink(name.constData());
    return error;
  }
  m_fd = fd;
  m_path = path;
  m_device = made.st_dev;
  m_inode = made.st_ino;
  m_headerBytes = static_cast<qint64>(header.size());
  if (made.st_nlink > 0) m_watch.confirm();
  if (const auto failure = append(header)) {
    // An empty file would only take the name from a later part.
    m_watch.stop();
    ::close(m_fd);
    ::unlink(name.constData());
    m_fd = -1;
    m_path.clear();
    m_dirty = false;
    return failure;
  }
  syncFolder();
  return std::nullopt;
}

// Once per file: the name stands after a crash only when its folder reached the disk too.
void RecordFile::syncFolder() {
  const QString folder = QFileInfo(m_path).path();
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    m_syncer.fail(folder, errno);
    return;
  }
  m_syncer.request(fd, FileSyncer::Kind::Folder, folder);
}

std::optional<int> RecordFile::reopen() {
  if (isOpen()) return std::nullopt;
  const int fd = ::open(QFile::encodeName(m_path).constData(), kAppendFlags);
  if (fd < 0) return errno;
  struct stat now {};
  if (::fstat(fd, &now) != 0) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  if (now.st_dev != m_device || now.st_ino != m_inode) {
    ::close(fd);
    return EEXIST;
  }
  m_fd = fd;
  m_size = now.st_size;
  m_headerBytes = 0;
  m_watch.watch(m_fd, &m_size);
  return std::nullopt;
}

bool RecordFile::stillThere(bool look) {
  if (!look && !m_watch.mayBeGone()) return true;
  struct stat now {};
  if (::fstat(m_fd, &now) != 0 || now.st_nlink == 0) return false;
  m_watch.confirm();
  return true;
}

std::string RecordFile::rowsSinceNamed() {
  // The header is never a row, even when the file went before the loop saw it.
  const qint64 from = std::max(m_watch.safeSize(), m_headerBytes);
  std::string rows(static_cast<std::size_t>(std::max<qint64>(0, m_size - from)), '\0');
  std::size_t done = 0;
  while (done < rows.size()) {
    const ssize_t n = ::pread(m_fd, rows.data() + done, rows.size() - done,
                              static_cast<off_t>(from + static_cast<qint64>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Only whole rows: a read cut short keeps what ends in a line end.
  rows.resize(done);
  rows.resize(rows.rfind('\n') == std::string::npos ? 0 : rows.rfind('\n') + 1);
  return rows;
}

std::optional<int> RecordFile::append(std::string_view bytes) {
  if (!isOpen()) return EBADF;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      // A part of a row left in the file would run into the next one: when it cannot be cut
      // off, the file is given up and the next row begins a new part. The cut is where the
      // system put this row, which is where the file ended even when another program
      // changed its length.
      if (done > 0) {
        const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
        if (end < 0 || ::ftruncate(m_fd, end - static_cast<off_t>(done)) != 0) forget();
      }
      return error;
    }
    done += static_cast<std::size_t>(n);
  }
  m_size += static_cast<qint64>(done);
  m_dirty = true;
  return std::nullopt;
}

std::optional<int> RecordFile::sync() {
  if (!isOpen() || !m_dirty) return std::nullopt;
  ++m_syncCount;
  m_dirty = false;
  // A descriptor of the syncer's own, so that this one can be closed before the sync is done.
  const int copy = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return errno;
  m_syncer.request(copy, FileSyncer::Kind::Data, m_path);
  return std::nullopt;
}

std::optional<int> RecordFile::close() {
  if (!isOpen()) return std::nullopt;
  auto failure = sync();
  m_watch.stop();
  if (::close(m_fd) != 0 && !failure) failure = errno;
  m_fd = -1;
  return failure;
}

void RecordFile::forget() {
  close();
  m_path.clear();
  m_dirty = false;
}

QString fileFailureText(const QString& path, int error) {
  return QStringLiteral("%1: %2").arg(path, systemMessage(error));
}

}  // namespace varendal
