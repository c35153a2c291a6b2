#include "disk_queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varendal {

namespace {

constexpr std::int64_t kSegmentMin = 4096;
constexpr std::int64_t kSegmentMax = std::int64_t(16) << 20;
constexpr std::size_t kAckedBytes = 10;  // index (8 bytes little-endian) and its CRC-16

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QByteArray encodeAcked(std::uint64_t index) {
  QByteArray bytes;
  for (int i = 0; i < 8; ++i) bytes += char((index >> (8 * i)) & 0xFF);
  const quint16 check = qChecksum(bytes);
  bytes += char(check & 0xFF);
  bytes += char(check >> 8);
  return bytes;
}

std::optional<std::uint64_t> decodeAcked(const QByteArray& bytes) {
  if (bytes.size() != qsizetype(kAckedBytes)) return std::nullopt;
  const quint16 check = quint16(std::uint8_t(bytes[8]) | std::uint8_t(bytes[9]) << 8);
  if (qChecksum(QByteArrayView(bytes).first(8)) != check) return std::nullopt;
  std::uint64_t index = 0;
  for (int i = 0; i < 8; ++i) index |= std::uint64_t(std::uint8_t(bytes[i])) << (8 * i);
  return index;
}

// Bytes read at offset until count or the end of the file.
qsizetype readAt(int fd, char* into, std::size_t count, std::int64_t offset) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, into + got, count - got, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  return qsizetype(got);
}

}  // namespace

DiskQueueOpen DiskQueue::open(const QString& directory, std::int64_t limitBytes) {
  DiskQueueOpen result;
  if (!QDir().mkpath(directory)) {
    result.error = QStringLiteral("queue directory \"%1\" cannot be made").arg(directory);
    return result;
  }
  const QByteArray lockPath = QFile::encodeName(QDir(directory).filePath(QStringLiteral("lock")));
  const int lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) {
    result.error = QStringLiteral("queue directory \"%1\": %2").arg(directory, systemError());
    return result;
  }
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd);
    result.error =
        QStringLiteral("queue directory \"%1\" is in use by another program").arg(directory);
    return result;
  }
  std::unique_ptr<DiskQueue> queue(new DiskQueue(directory, limitBytes, lockFd));
  result.error = queue->load(result.notice);
  if (result.error.isEmpty()) result.queue = std::move(queue);
  return result;
}

DiskQueue::DiskQueue(const QString& directory, std::int64_t limitBytes, int lockFd)
    : m_directory(directory),
      m_limitBytes(std::max<std::int64_t>(limitBytes, kSegmentMin)),
      m_segmentLimit(std::clamp(m_limitBytes / 8, kSegmentMin, kSegmentMax)),
      m_lockFd(lockFd) {}

DiskQueue::~DiskQueue() {
  sync();
  for (const int fd : {m_readFd, m_writeFd, m_ackedFd, m_lockFd}) {
    if (fd >= 0) ::close(fd);
  }
}

QString DiskQueue::segmentPath(std::uint64_t first) const {
  return QDir(m_directory).filePath(QStringLiteral("%1.seg").arg(first, 20, 10, QLatin1Char('0')));
}

QString DiskQueue::load(QString& notice) {
  const QDir dir(m_directory);
  static const QRegularExpression kSegmentName(QStringLiteral("^(\\d{20})\\.seg$"));
  for (const QString& name : dir.entryList({QStringLiteral("*.seg")}, QDir::Files)) {
    const auto match = kSegmentName.match(name);
    if (!match.hasMatch()) continue;
    m_segments.push_back({match.captured(1).toULongLong(), QFileInfo(dir.filePath(name)).size()});
  }
  std::sort(m_segments.begin(), m_segments.end(),
            [](const Segment& a, const Segment& b) { return a.first < b.first; });

  const QByteArray ackedPath = QFile::encodeName(dir.filePath(QStringLiteral("acked")));
  m_ackedFd = ::open(ackedPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (m_ackedFd < 0) return QStringLiteral("queue file \"%1\": %2").arg(ackedPath, systemError());
  QByteArray ackedBytes(kAckedBytes, Qt::Uninitialized);
  ackedBytes.truncate(readAt(m_ackedFd, ackedBytes.data(), kAckedBytes, 0));
  // Without a readable mark everything held is sent again: twice is better than never.
  const std::optional<std::uint64_t> acked = decodeAcked(ackedBytes);

  if (m_segments.empty()) {
    m_end = acked.value_or(0);
  } else {
    // Only the last segment can end in a record cut short; it is cut back to the last whole one.
    Segment& last = m_segments.back();
    QFile file(segmentPath(last.first));
    if (!file.open(QIODevice::ReadWrite)) {
      return QStringLiteral("queue file \"%1\": %2").arg(file.fileName(), file.errorString());
    }
    const QByteArray bytes = file.readAll();
    std::int64_t valid = 0;
    std::uint64_t count = 0;
    while (bytes.size() - valid >= std::int64_t(kQueueRecordHeader)) {
      const char* header = bytes.constData() + valid;
      const auto length = queueRecordBodyLength(header);
      if (!length || bytes.size() - valid - std::int64_t(kQueueRecordHeader) < *length) break;
      const std::string_view body(header + kQueueRecordHeader, *length);
      if (!decodeQueueRecord(header, body)) break;
      valid += std::int64_t(kQueueRecordHeader + *length);
      ++count;
    }
    if (valid < bytes.size()) {
      if (!file.resize(valid)) {
        return QStringLiteral("queue file \"%1\": %2").arg(file.fileName(), file.errorString());
      }
      notice = QStringLiteral("queue file \"%1\": %2 bytes of a record cut short were removed")
                   .arg(file.fileName())
                   .arg(bytes.size() - valid);
    }
    last.bytes = valid;
    m_end = last.first + count;
  }
  m_acked = std::min(acked.value_or(m_segments.empty() ? m_end : m_segments.front().first), m_end);
  m_head = m_segments.empty() ? m_acked : std::max(m_acked, m_segments.front().first);

  if (m_segments.empty()) {
    const QString error = startSegment(m_end);
    if (!error.isEmpty()) return error;
  } else {
    const QByteArray path = QFile::encodeName(segmentPath(m_segments.back().first));
    m_writeFd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (m_writeFd < 0) return QStringLiteral("queue file \"%1\": %2").arg(path, systemError());
  }
  m_bytes = 0;
  for (const Segment& s : m_segments) m_bytes += s.bytes;
  removeSegmentsBelow(m_acked);
  writeAcked();
  return {};
}

QString DiskQueue::startSegment(std::uint64_t first) {
  const QByteArray path = QFile::encodeName(segmentPath(first));
  const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return QStringLiteral("queue file \"%1\": %2").arg(path, systemError());
  if (m_writeFd >= 0) {
    // The segment left is complete: on disk before the next one begins.
    ::fdatasync(m_writeFd);
    ::close(m_writeFd);
  }
  m_writeFd = fd;
  m_segments.push_back({first, 0});
  return {};
}

QString DiskQueue::append(std::string_view topic, std::string_view payload, int qos, bool retain) {
  const std::string record = encodeQueueRecord(topic, payload, qos, retain);
  const auto size = std::int64_t(record.size());
  if (m_segments.back().bytes > 0 && m_segments.back().bytes + size > m_segmentLimit) {
    const QString error = startSegment(m_end);
    if (!error.isEmpty()) return error;
  }
  while (m_bytes + size > m_limitBytes && m_segments.size() > 1) dropOldestSegment();

  Segment& last = m_segments.back();
  std::size_t written = 0;
  while (written < record.size()) {
    const ssize_t n = ::write(m_writeFd, record.data() + written, record.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const QString error =
          QStringLiteral("queue file \"%1\": %2").arg(segmentPath(last.first), systemError());
      // A record written in part would hide every later one.
      if (written > 0 && ::ftruncate(m_writeFd, off_t(last.bytes)) != 0) {
        // The torn record is cut off when the queue is opened next.
      }
      return error;
    }
    written += std::size_t(n);
  }
  last.bytes += size;
  m_bytes += size;
  m_recent.push_back({m_end, std::string(topic), std::string(payload), qos, retain});
  if (m_recent.size() > kRecentMax) m_recent.pop_front();
  ++m_end;
  m_dirty = true;
  return {};
}

void DiskQueue::dropOldestSegment() {
  const Segment front = m_segments.front();
  const std::uint64_t next = m_segments[1].first;
  if (next > m_head) m_dropped += next - std::max(front.first, m_head);
  m_head = std::max(m_head, next);
  if (m_readFd >= 0 && m_readFirst == front.first) {
    ::close(m_readFd);
    m_readFd = -1;
  }
  QFile::remove(segmentPath(front.first));
  m_bytes -= front.bytes;
  m_segments.erase(m_segments.begin());
}

void DiskQueue::removeSegmentsBelow(std::uint64_t index) {
  while (m_segments.size() > 1 && m_segments[1].first <= index) {
    const Segment front = m_segments.front();
    if (m_readFd >= 0 && m_readFirst == front.first) {
      ::close(m_readFd);
      m_readFd = -1;
    }
    QFile::remove(segmentPath(front.first));
    m_bytes -= front.bytes;
    m_segments.erase(m_segments.begin());
  }
}

void DiskQueue::acknowledgeUpTo(std::uint64_t end) {
  end = std::min(end, m_end);
  if (end <= m_acked) return;
  m_acked = end;
  m_head = std::max(m_head, m_acked);
  m_ackedDirty = true;
  removeSegmentsBelow(m_acked);
}

void DiskQueue::writeAcked() {
  const QByteArray bytes = encodeAcked(m_acked);
  // Ten bytes at the start of the file go down whole; a failure only means resending.
  if (::pwrite(m_ackedFd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size()) {
    m_dirty = true;
  }
}

void DiskQueue::sync() {
  if (m_ackedDirty) {
    writeAcked();
    m_ackedDirty = false;
  }
  if (!m_dirty) return;
  if (m_writeFd >= 0) ::fdatasync(m_writeFd);
  if (m_ackedFd >= 0) ::fdatasync(m_ackedFd);
  m_dirty = false;
}

bool DiskQueue::openReader(std::size_t segment) {
  if (m_readFd >= 0) ::close(m_readFd);
  const QByteArray path = QFile::encodeName(segmentPath(m_segments[segment].first));
  m_readFd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  m_readFirst = m_segments[segment].first;
  m_readIndex = m_readFirst;
  m_readOffset = 0;
  return m_readFd >= 0;
}

std::optional<QueuedMessage> DiskQueue::readRecord() {
  char header[kQueueRecordHeader];
  if (readAt(m_readFd, header, sizeof header, m_readOffset) != qsizetype(sizeof header)) {
    return std::nullopt;
  }
  const auto length = queueRecordBodyLength(header);
  if (!length) return std::nullopt;
  std::string body(*length, '\0');
  if (readAt(m_readFd, body.data(), *length, m_readOffset + std::int64_t(sizeof header)) !=
      qsizetype(*length)) {
    return std::nullopt;
  }
  auto message = decodeQueueRecord(header, body);
  if (!message) return std::nullopt;
  message->index = m_readIndex++;
  m_readOffset += std::int64_t(sizeof header + *length);
  return message;
}

std::vector<QueuedMessage> DiskQueue::read(std::uint64_t from, std::size_t max) {
  std::vector<QueuedMessage> messages;
  from = std::max(from, m_head);
  if (from >= m_end || max == 0) return messages;
  if (!m_recent.empty() && from >= m_recent.front().index) {
    for (auto m = m_recent.begin() + std::ptrdiff_t(from - m_recent.front().index);
         m != m_recent.end() && messages.size() < max; ++m) {
      messages.push_back(*m);
    }
    return messages;
  }
  auto segment = std::size_t(
      std::upper_bound(m_segments.begin(), m_segments.end(), from,
                       [](std::uint64_t index, const Segment& s) { return index < s.first; }) -
      m_segments.begin() - 1);
  if (m_readFd < 0 || m_readFirst != m_segments[segment].first || m_readIndex > from) {
    if (!openReader(segment)) return messages;
  }
  while (messages.size() < max) {
    auto message = readRecord();
    if (!message) {
      // The end of this segment: on to the next, if there is one.
      if (segment + 1 >= m_segments.size() || !openReader(segment + 1)) break;
      ++segment;
      continue;
    }
    if (message->index >= from) messages.push_back(std::move(*message));
  }
  return messages;
}

}  // namespace varendal
