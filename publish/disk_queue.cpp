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

#include "crc32c.h"
#include "system_text.h"

namespace varendal {

namespace {

constexpr std::int64_t kSegmentMin = 4096;
constexpr std::int64_t kSegmentMax = std::int64_t(16) << 20;
constexpr std::size_t kAckedBytes = 12;  // index (8 bytes little-endian) and its CRC-32C

QString systemError() { return systemMessage(errno); }

// The bytes are placed one by one, lowest first, so the file does not depend on the byte order of
// the machine.
QByteArray encodeAcked(std::uint64_t index) {
  QByteArray bytes;
  for (int i = 0; i < 8; ++i) bytes += char((index >> (8 * i)) & 0xFF);
  const std::uint32_t check = crc32c(std::string_view(bytes.constData(), 8));
  for (int i = 0; i < 4; ++i) bytes += char((check >> (8 * i)) & 0xFF);
  return bytes;
}

std::optional<std::uint64_t> decodeAcked(const QByteArray& bytes) {
  // openAcked tries to read one byte more than the mark has, so a file that is too long is refused
  // here as well as one that is too short.
  if (bytes.size() != qsizetype(kAckedBytes)) return std::nullopt;
  std::uint32_t check = 0;
  for (int i = 0; i < 4; ++i) check |= std::uint32_t(std::uint8_t(bytes[8 + i])) << (8 * i);
  if (crc32c(std::string_view(bytes.constData(), 8)) != check) return std::nullopt;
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
    // An error ends the reading just as the end of the file does, and the caller sees only a
    // smaller count.
    if (n <= 0) break;
    got += std::size_t(n);
  }
  return qsizetype(got);
}

// One write may take only part of the bytes, so it is repeated for the rest. On failure errno is
// left for the caller's message.
bool writeAll(int fd, const char* bytes, std::size_t count) {
  std::size_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(fd, bytes + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    written += std::size_t(n);
  }
  return true;
}

// Uses errno, so it has to be called before anything else can change it.
QString fileError(const QString& path) {
  return QStringLiteral("queue file \"%1\": %2").arg(path, systemError());
}

}  // namespace

DiskQueueOpen DiskQueue::open(const QString& directory, std::int64_t limitBytes,
                              QueueFileCalls calls) {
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
  queue->m_calls = calls;
  result.error = queue->load(result.notice);
  if (result.error.isEmpty()) result.queue = std::move(queue);
  return result;
}

// A segment is an eighth of the whole limit, within bounds, so that one drop gives up only a part
// of the queue. A limit of 8 MiB gives segments of 1 MiB, while one of 16 KiB gives the smallest
// size, 4096 bytes.
DiskQueue::DiskQueue(const QString& directory, std::int64_t limitBytes, int lockFd)
    : m_directory(directory),
      m_limitBytes(std::max<std::int64_t>(limitBytes, kSegmentMin)),
      m_segmentLimit(std::clamp(m_limitBytes / 8, kSegmentMin, kSegmentMax)),
      m_lockFd(lockFd) {}

DiskQueue::~DiskQueue() {
  if (m_ackedFd >= 0) {
    sync();
    datasync(m_ackedFd, filePath("acked"));
  }
  for (const int fd : {m_writeFd, m_ackedFd, m_lockFd}) {
    if (fd >= 0) ::close(fd);
  }
}

QString DiskQueue::segmentPath(std::uint64_t first) const {
  // Twenty digits hold the largest 64-bit index, and the leading zeros make the order of names the
  // order of indexes.
  return QDir(m_directory).filePath(QStringLiteral("%1.seg").arg(first, 20, 10, QLatin1Char('0')));
}

QString DiskQueue::filePath(const char* name) const {
  return QDir(m_directory).filePath(QString::fromLatin1(name));
}

void DiskQueue::syncDirectory() {
  // A new file's name is on disk only once its directory is.
  const int fd =
      ::open(QFile::encodeName(m_directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::fsync(fd) != 0) syncFailed(m_directory);
  ::close(fd);
}

QString DiskQueue::checkFormat(QString& notice) {
  const QDir dir(m_directory);
  QFile format(filePath("format"));
  if (format.open(QIODevice::ReadOnly)) {
    const QByteArray expected(kFormatLine.data(), qsizetype(kFormatLine.size()));
    if (format.read(expected.size() + 1) == expected) return {};
    format.close();
  }
  QStringList held = dir.entryList({QStringLiteral("*.seg")}, QDir::Files);
  if (dir.exists(QStringLiteral("acked"))) held << QStringLiteral("acked");
  if (!held.isEmpty()) {
    // Another form of records (an older program's): kept for a person to look at, not read.
    QString aside;
    for (int n = 1; aside.isEmpty() || dir.exists(aside); ++n) {
      aside = QStringLiteral("set-aside-%1").arg(n);
    }
    if (!dir.mkdir(aside)) {
      return QStringLiteral("queue directory \"%1\": \"%2\" cannot be made")
          .arg(m_directory, dir.filePath(aside));
    }
    for (const QString& name : held) {
      if (!QDir(m_directory).rename(name, aside + QLatin1Char('/') + name)) {
        return QStringLiteral("queue directory \"%1\": \"%2\" cannot be moved to \"%3\"")
            .arg(m_directory, name, dir.filePath(aside));
      }
    }
    notice = QStringLiteral(
                 "queue directory \"%1\" held a queue in another form (%2 files, from an older "
                 "program); it was moved to \"%3\" and will not be sent")
                 .arg(m_directory)
                 .arg(held.size())
                 .arg(dir.filePath(aside));
  }
  const QByteArray path = QFile::encodeName(format.fileName());
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fileError(format.fileName());
  const bool written =
      writeAll(fd, kFormatLine.data(), kFormatLine.size()) && m_calls.fdatasync(fd) == 0;
  const QString error = written ? QString() : fileError(format.fileName());
  ::close(fd);
  syncDirectory();
  return error;
}

QString DiskQueue::openAcked(std::optional<std::uint64_t>& acked, QString& notice) {
  const QString path = filePath("acked");
  const QByteArray name = QFile::encodeName(path);
  bool made = true;
  // O_EXCL shows whether the file is new, and only a new name needs the directory synced.
  m_ackedFd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (m_ackedFd < 0 && errno == EEXIST) {
    made = false;
    m_ackedFd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
  }
  if (m_ackedFd < 0) return fileError(path);
  if (made) syncDirectory();
  QByteArray bytes(kAckedBytes + 1, Qt::Uninitialized);
  bytes.truncate(readAt(m_ackedFd, bytes.data(), kAckedBytes + 1, 0));
  acked = decodeAcked(bytes);
  // An empty file is normal for a new queue and gives no notice, though it leaves acked without a
  // value too.
  if (!acked && !bytes.isEmpty()) {
    // Without a readable mark everything held is sent again: twice is better than never.
    notice =
        QStringLiteral("queue file \"%1\" is damaged; every message held is sent again").arg(path);
  }
  return {};
}

QString DiskQueue::loadLastSegment(QString& notice) {
  // Only the last segment can end in a record cut short; it is cut back to its last whole
  // record. Damage further in is left for reading to find and tell.
  Segment& last = m_segments.back();
  const QString path = segmentPath(last.first);
  SegmentReader reader;
  if (!reader.open(path)) return fileError(path);
  std::uint64_t end = last.first;
  std::int64_t keep = 0;
  while (auto message = reader.next()) {
    if (message->index < end) continue;  // out of place: not a record of this queue's order
    end = message->index + 1;
    keep = reader.endOfLastRecord();
    // Only a measurement's payload carries a run and an n.
    const auto key = measurementKeyOf(message->payload);
    if (key && (!m_newestMeasurement || *key > *m_newestMeasurement)) m_newestMeasurement = key;
  }
  reader.close();
  if (keep < last.bytes) {
    if (::truncate(QFile::encodeName(path).constData(), off_t(keep)) != 0) return fileError(path);
    const QString cut = QStringLiteral(
                            "queue file \"%1\": %2 bytes of a record cut short were "
                            "removed")
                            .arg(path)
                            .arg(last.bytes - keep);
    notice = notice.isEmpty() ? cut : notice + QStringLiteral("; ") + cut;
    last.bytes = keep;
  }
  m_end = end;
  return {};
}

// The order matters: the format is settled before segments are listed, and the last segment gives
// m_end, which bounds the mark. Only then can missing messages be counted, old segments removed
// and the mark written back.
QString DiskQueue::load(QString& notice) {
  QString error = checkFormat(notice);
  if (!error.isEmpty()) return error;
  const QDir dir(m_directory);
  static const QRegularExpression kSegmentName(QStringLiteral("^(\\d{20})\\.seg$"));
  for (const QString& name : dir.entryList({QStringLiteral("*.seg")}, QDir::Files)) {
    const auto match = kSegmentName.match(name);
    if (!match.hasMatch()) continue;
    m_segments.push_back({match.captured(1).toULongLong(), QFileInfo(dir.filePath(name)).size()});
  }
  // read searches this list by halves, and the removals take its front as the oldest, so it must
  // stay in ascending order.
  std::sort(m_segments.begin(), m_segments.end(),
            [](const Segment& a, const Segment& b) { return a.first < b.first; });

  std::optional<std::uint64_t> acked;
  QString ackedNotice;
  error = openAcked(acked, ackedNotice);
  if (!error.isEmpty()) return error;
  if (!ackedNotice.isEmpty())
    notice = notice.isEmpty() ? ackedNotice : notice + QStringLiteral("; ") + ackedNotice;

  if (m_segments.empty()) {
    // Numbering goes on from the mark, so indexes already acknowledged are not given out again.
    m_end = acked.value_or(0);
  } else {
    error = loadLastSegment(notice);
    if (!error.isEmpty()) return error;
  }
  const std::uint64_t front = m_segments.empty() ? m_end : m_segments.front().first;
  // The mark can be ahead of the records if the last ones never reached the disk: with a mark of
  // 120 and an end of 118, 118 is used. Without a mark everything from the first segment on counts
  // as not yet acknowledged.
  m_acked = std::min(acked.value_or(front), m_end);
  // Set before countLost is called, because that leaves out whatever lies below m_head.
  m_head = m_acked;
  // With a mark of 40 and a first segment that starts at 60, messages 40 to 59 are gone and 20 are
  // counted.
  if (front > m_acked) {
    // The mark is moved on before a segment is removed, so these went without it.
    const std::uint64_t missing = countLost(m_acked, front);
    m_head = front;
    const QString lost = QStringLiteral(
                             "queue directory \"%1\": messages %2 to %3 (%4) are missing, their "
                             "segment file is gone; they are counted as dropped")
                             .arg(m_directory)
                             .arg(m_acked)
                             .arg(m_head - 1)
                             .arg(missing);
    notice = notice.isEmpty() ? lost : notice + QStringLiteral("; ") + lost;
    m_acked = m_head;
  }

  if (m_segments.empty()) {
    error = startSegment(m_end);
    if (!error.isEmpty()) return error;
  } else {
    const QString path = segmentPath(m_segments.back().first);
    m_writeFd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (m_writeFd < 0) return fileError(path);
  }
  // Summed before the removal below, which takes the size of each removed segment off again.
  m_bytes = 0;
  for (const Segment& s : m_segments) m_bytes += s.bytes;
  // Finishes a removal that was cut off after the mark had moved but before the file was gone.
  removeSegmentsBelow(m_acked);
  writeAcked();
  return {};
}

QString DiskQueue::startSegment(std::uint64_t first) {
  const QString path = segmentPath(first);
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fileError(path);
  syncDirectory();
  if (m_writeFd >= 0) {
    // The segment left is complete: on disk before the next one begins.
    datasync(m_writeFd, segmentPath(m_segments.back().first));
    ::close(m_writeFd);
  }
  m_writeFd = fd;
  m_segments.push_back({first, 0});
  return {};
}

QString DiskQueue::append(std::string_view topic, std::string_view payload, int qos, bool retain) {
  if (const char* refusal = queueRecordRefusal(topic, payload, qos)) {
    return QStringLiteral("message on topic \"%1\" cannot be queued: %2")
        .arg(QString::fromUtf8(topic.data(), qsizetype(topic.size())), QString::fromUtf8(refusal));
  }
  encodeQueueRecordInto(m_record, m_end, topic, payload, qos, retain);
  const std::string& record = m_record;
  const auto size = std::int64_t(record.size());
  if (m_segments.back().bytes > 0 && m_segments.back().bytes + size > m_segmentLimit) {
    const QString error = startSegment(m_end);
    if (!error.isEmpty()) return error;
  }
  while (m_bytes + size > m_limitBytes && m_segments.size() > 1) dropOldestSegment();

  Segment& last = m_segments.back();
  std::size_t written = 0;
  while (written < record.size()) {
    const ssize_t n = m_calls.write(m_writeFd, record.data() + written, record.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const QString error = fileError(segmentPath(last.first));
      // A record written in part is cut off here, or passed over when read.
      if (written > 0) (void)!::ftruncate(m_writeFd, off_t(last.bytes));
      return error;
    }
    written += std::size_t(n);
  }
  last.bytes += size;
  m_bytes += size;
  m_recent.push_back({m_end, std::string(topic), std::string(payload), qos, retain, 0});
  if (m_recent.size() > kRecentMax) m_recent.pop_front();
  ++m_end;
  m_dirty = true;
  return {};
}

// Ranges run up to but not including end. The sum is right only because countLost keeps the ranges
// in m_lost from overlapping.
std::uint64_t DiskQueue::alreadyLost(std::uint64_t first, std::uint64_t end) const {
  std::uint64_t overlap = 0;
  for (const Range& r : m_lost) {
    const std::uint64_t lo = std::max(first, r.first), hi = std::min(end, r.end);
    if (hi > lo) overlap += hi - lo;
  }
  return overlap;
}

// Counts each lost index once, however often a damaged stretch is read. If 10 to 20 is known and
// 15 to 30 comes in, 15 indexes less the 5 known give 10 fresh ones, and the two ranges become 10
// to 30. The result is 0 when nothing new was lost.
std::uint64_t DiskQueue::countLost(std::uint64_t first, std::uint64_t end) {
  first = std::max(first, m_head);
  if (end <= first) return 0;
  const std::uint64_t fresh = end - first - alreadyLost(first, end);
  if (fresh == 0) return 0;
  m_damaged += fresh;
  m_lost.push_back({first, end});
  std::sort(m_lost.begin(), m_lost.end(),
            [](const Range& a, const Range& b) { return a.first < b.first; });
  std::vector<Range> merged;
  for (const Range& r : m_lost) {
    // The equal sign also joins ranges that only touch, such as 10 to 20 and 20 to 25. Since they
    // are sorted, one pass is enough.
    if (!merged.empty() && r.first <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  m_lost = std::move(merged);
  return fresh;
}

// The callers have to move the mark past this segment and sync it first. If the file went before
// the mark, the next opening would count its messages as lost.
void DiskQueue::removeFront() {
  const Segment front = m_segments.front();
  // A reader on this file is closed, and the next read from disk opens the segment it needs.
  if (m_readerSet && m_readFirst == front.first) {
    m_reader.close();
    m_readerSet = false;
  }
  QFile::remove(segmentPath(front.first));
  m_bytes -= front.bytes;
  m_segments.erase(m_segments.begin());
}

void DiskQueue::dropOldestSegment() {
  const Segment front = m_segments.front();
  const std::uint64_t next = m_segments[1].first;
  const std::uint64_t from = std::max(front.first, m_head);
  if (next > from) m_dropped += next - from - alreadyLost(from, next);
  m_head = std::max(m_head, next);
  // The mark goes first, so that a segment found missing on opening means a loss.
  m_acked = std::max(m_acked, m_head);
  writeAcked();
  datasync(m_ackedFd, filePath("acked"));
  removeFront();
  std::erase_if(m_lost, [this](const Range& r) { return r.end <= m_head; });
}

void DiskQueue::removeSegmentsBelow(std::uint64_t index) {
  if (m_segments.size() < 2 || m_segments[1].first > index) return;
  writeAcked();
  datasync(m_ackedFd, filePath("acked"));
  m_ackedDirty = false;
  while (m_segments.size() > 1 && m_segments[1].first <= index) removeFront();
}

// Acknowledges everything below end at once. A value beyond the queue is cut to m_end, and an old
// or repeated one changes nothing, so the mark never moves back.
void DiskQueue::acknowledgeUpTo(std::uint64_t end) {
  end = std::min(end, m_end);
  if (end <= m_acked) return;
  m_acked = end;
  m_head = std::max(m_head, m_acked);
  m_ackedDirty = true;
  std::erase_if(m_lost, [this](const Range& r) { return r.end <= m_head; });
  removeSegmentsBelow(m_acked);
}

void DiskQueue::writeAcked() {
  const QByteArray bytes = encodeAcked(m_acked);
  // Twelve bytes at the start of the file go down whole; a failure only means resending.
  (void)!::pwrite(m_ackedFd, bytes.constData(), size_t(bytes.size()), 0);
}

void DiskQueue::sync() {
  // The mark is written, not synced: lost to a machine's crash it only sends a few again. It
  // is synced before a segment goes (removeFront's callers) and at the close.
  if (m_ackedDirty) {
    writeAcked();
    m_ackedDirty = false;
  }
  if (!m_dirty) return;
  if (m_writeFd >= 0) datasync(m_writeFd, segmentPath(m_segments.back().first));
  m_dirty = false;
}

void DiskQueue::datasync(int fd, const QString& path) {
  if (m_calls.fdatasync(fd) != 0) syncFailed(path);
}

void DiskQueue::syncFailed(const QString& path) {
  // As the record tells a failed sync: the messages stand written and stay queued, but the
  // disk did not take them, so a power loss may lose them.
  ++m_syncFailures;
  m_syncFailure = QStringLiteral(
                      "queue file \"%1\" cannot be synced to the disk: %2; its messages stay "
                      "queued but may not survive a power loss")
                      .arg(path, systemError());
}

QString DiskQueue::takeSyncFailure() {
  QString failure;
  failure.swap(m_syncFailure);
  return failure;
}

QStringList DiskQueue::takeNotices() {
  QStringList notices;
  // The swap leaves the member empty, so each notice is handed out once.
  notices.swap(m_notices);
  return notices;
}

// A segment can only be read from its beginning, so m_readIndex, the next index expected, starts
// at the first one. A failed open is not returned but kept as text for the notice of lostStretch.
void DiskQueue::openReader(std::size_t segment) {
  m_readFirst = m_segments[segment].first;
  m_readIndex = m_readFirst;
  m_readerSet = true;
  m_readerError.clear();
  if (!m_reader.open(segmentPath(m_readFirst))) m_readerError = systemError();
}

void DiskQueue::lostStretch(std::size_t segment, std::uint64_t first, std::uint64_t end,
                            std::uint64_t from, std::vector<QueuedMessage>& messages) {
  const std::uint64_t fresh = countLost(first, end);
  if (fresh > 0) {
    const QString path = segmentPath(m_segments[segment].first);
    const QString where =
        m_readerError.isEmpty()
            ? QStringLiteral("queue file \"%1\" is damaged").arg(path)
            : QStringLiteral("queue file \"%1\" cannot be read (%2)").arg(path, m_readerError);
    m_notices << QStringLiteral(
                     "%1: messages %2 to %3 (%4) cannot be read back; they are "
                     "counted as dropped")
                     .arg(where)
                     .arg(first)
                     .arg(end - 1)
                     .arg(fresh);
  }
  first = std::max({first, from, m_head});
  if (end <= first) return;
  QueuedMessage standIn;
  standIn.index = first;
  standIn.lost = end - first;
  messages.push_back(std::move(standIn));
}

std::vector<QueuedMessage> DiskQueue::read(std::uint64_t from, std::size_t max) {
  std::vector<QueuedMessage> messages;
  from = std::max(from, m_head);
  if (from >= m_end || max == 0) return messages;
  // Served from memory without touching a file. If the oldest one held is 500, index 503 is three
  // places after it.
  if (!m_recent.empty() && from >= m_recent.front().index) {
    for (auto m = m_recent.begin() + std::ptrdiff_t(from - m_recent.front().index);
         m != m_recent.end() && messages.size() < max; ++m) {
      messages.push_back(*m);
    }
    return messages;
  }
  // Finds the last segment that starts at or before from: with starts at 0, 100 and 200, index 150
  // gives the second. There is always one, because from is at least m_head, which is never below
  // the first segment's start.
  auto segment = std::size_t(
      std::upper_bound(m_segments.begin(), m_segments.end(), from,
                       [](std::uint64_t index, const Segment& s) { return index < s.first; }) -
      m_segments.begin() - 1);
  // The open reader goes on where the last call stopped if it has not yet passed from. To go back,
  // the segment has to be read again from its start.
  if (!m_readerSet || m_readFirst != m_segments[segment].first || m_readIndex > from) {
    openReader(segment);
  }
  while (messages.size() < max) {
    // The next segment's start, or m_end for the last one, tells how far this segment's indexes
    // should reach.
    const std::uint64_t bound =
        segment + 1 < m_segments.size() ? m_segments[segment + 1].first : m_end;
    std::optional<QueuedMessage> message = m_reader.next();
    if (message && message->index < m_readIndex) continue;  // out of place: passed over
    // An index that belongs to a later segment is not believed, and it ends this one as the end of
    // the file does.
    if (!message || message->index >= bound) {
      // The end of this segment: what it should still have held is lost.
      if (m_readIndex < bound) lostStretch(segment, m_readIndex, bound, from, messages);
      m_readIndex = bound;
      if (segment + 1 >= m_segments.size()) break;
      openReader(++segment);
      continue;
    }
    // A jump in the numbers shows damage in between: if 10 was expected and 13 comes, 10 to 12 are
    // lost.
    if (message->index > m_readIndex) {
      lostStretch(segment, m_readIndex, message->index, from, messages);
    }
    m_readIndex = message->index + 1;
    // Records before from are only read past, to reach the place asked for.
    if (message->index >= from) messages.push_back(std::move(*message));
  }
  return messages;
}

}  // namespace varendal
