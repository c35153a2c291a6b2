/*
 * Walks a segment file with pread through a sliding buffer and returns the records that decode and
 * pass their check. next() tries the read position first and, when no whole record is there, lets
 * findMark() propose later places to try. have() may move or refill the buffer, so pointers from
 * at() hold only until the next have().
 */
#include "segment_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varendal {

namespace {

constexpr std::size_t kPiece = 256 << 10;

}  // namespace

SegmentReader::~SegmentReader() { close(); }

bool SegmentReader::open(const QString& path) {
  close();
  m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  return m_fd >= 0;
}

void SegmentReader::close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_buffer.clear();
  m_bufferAt = m_offset = m_endOfLast = m_skipped = 0;
}

bool SegmentReader::have(std::int64_t offset, std::size_t count) {
  const std::int64_t end = offset + std::int64_t(count);
  if (offset >= m_bufferAt && end <= m_bufferAt + std::int64_t(m_buffer.size())) return true;
  // Outside the buffered range, or before it, nothing held can be joined to the new bytes, so the
  // buffer starts again at offset.
  if (offset < m_bufferAt || offset > m_bufferAt + std::int64_t(m_buffer.size())) {
    m_buffer.clear();
    m_bufferAt = offset;
  } else if (offset - m_bufferAt >= std::int64_t(kPiece)) {
    // What lies before offset is not read again: keep the buffer from growing.
    m_buffer.erase(0, std::size_t(offset - m_bufferAt));
    m_bufferAt = offset;
  }
  while (m_bufferAt + std::int64_t(m_buffer.size()) < end) {
    const std::size_t had = m_buffer.size();
    const std::size_t want = std::max(kPiece, std::size_t(end - m_bufferAt) - had);
    m_buffer.resize(had + want);
    ssize_t n = 0;
    do {
      n = ::pread(m_fd, m_buffer.data() + had, want, off_t(m_bufferAt + std::int64_t(had)));
    } while (n < 0 && errno == EINTR);
    m_buffer.resize(had + std::size_t(std::max<ssize_t>(n, 0)));
    // End of file and a read error both give false. Bytes already read stay buffered, so a later
    // call goes on from there and picks up what was appended.
    if (n <= 0) return false;
  }
  return true;
}

std::optional<std::int64_t> SegmentReader::findMark(std::int64_t from) {
  const auto markSize = std::int64_t(kQueueRecordMark.size());
  while (have(from, std::size_t(markSize))) {
    const char* begin = at(from);
    const char* end = m_buffer.data() + m_buffer.size();
    // A mark can be cut by the buffer's end. If the buffer ends at offset 1000, the search resumes
    // at 997, so the last three bytes are looked at again together with the next piece.
    const char* found = std::search(begin, end, kQueueRecordMark.begin(), kQueueRecordMark.end());
    if (found != end) return m_bufferAt + (found - m_buffer.data());
    // On from where a mark could still begin, which reads the next piece.
    from = m_bufferAt + std::int64_t(m_buffer.size()) - markSize + 1;
  }
  return std::nullopt;
}

std::optional<QueuedMessage> SegmentReader::next() {
  if (m_fd < 0) return std::nullopt;
  std::int64_t offset = m_offset;
  while (have(offset, kQueueRecordHeader)) {
    const auto header = decodeQueueRecordHeader(at(offset));
    if (header && have(offset, kQueueRecordHeader + header->bodyLength)) {
      // Asked for anew, since the have() for the body may have reallocated the buffer.
      const char* record = at(offset);
      auto message = decodeQueueRecord(
          record, std::string_view(record + kQueueRecordHeader, header->bodyLength));
      if (message) {
        m_skipped += offset - m_offset;
        m_offset = offset + std::int64_t(kQueueRecordHeader + header->bodyLength);
        m_endOfLast = m_offset;
        return message;
      }
    }
    // Not a whole record here: the next mark may start one.
    const std::optional<std::int64_t> mark = findMark(offset + 1);
    // m_offset stays where it was, so a record still being written at the end is tried again by
    // the next call, and its bytes are not counted as skipped.
    if (!mark) break;
    offset = *mark;
  }
  return std::nullopt;
}

}  // namespace varendal
