#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "queue_record.h"

namespace varendal {

// Reads the records of one segment file in order and checks each. Where the bytes are not a
// whole, checked record (a flipped bit, a torn write, garbage), it looks on for the next mark
// that starts one, so the damage costs only what it covers; the indices of the records it
// finds then tell the queue what was lost. Reads in large pieces and sees what is appended
// to the file later.
class SegmentReader {
 public:
  SegmentReader() = default;
  ~SegmentReader();
  SegmentReader(const SegmentReader&) = delete;
  SegmentReader& operator=(const SegmentReader&) = delete;

  // errno is left as open(2) set it when false.
  bool open(const QString& path);
  void close();
  bool isOpen() const { return m_fd >= 0; }

  // The next whole record from the read position on; nullopt at the end of the file.
  std::optional<QueuedMessage> next();

  // Where the last record returned ends; the file's whole records end there after the last.
  std::int64_t endOfLastRecord() const { return m_endOfLast; }
  // Bytes passed over that were not part of a whole record, since open.
  std::int64_t skippedBytes() const { return m_skipped; }

 private:
  // Makes [offset, offset + count) readable in m_buffer; false when the file ends first.
  bool have(std::int64_t offset, std::size_t count);
  const char* at(std::int64_t offset) const {
    return m_buffer.data() + std::size_t(offset - m_bufferAt);
  }
  std::optional<std::int64_t> findMark(std::int64_t from);

  int m_fd = -1;
  std::string m_buffer;
  std::int64_t m_bufferAt = 0;  // file offset of m_buffer[0]
  std::int64_t m_offset = 0;    // the read position
  std::int64_t m_endOfLast = 0;
  std::int64_t m_skipped = 0;
};

}  // namespace varendal
