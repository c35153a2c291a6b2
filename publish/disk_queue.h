#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "queue_record.h"

namespace varendal {

class DiskQueue;

struct DiskQueueOpen {
  std::unique_ptr<DiskQueue> queue;
  QString error;   // why it could not be opened
  QString notice;  // what was repaired on opening (a torn last record cut off), else empty
};

// Messages on their way to the broker, kept in a directory so that none is lost while the
// broker cannot be reached or the program restarts. Append-only segment files
// ("<first index>.seg") of length-prefixed records, and an "acked" file holding the index
// below which the broker has acknowledged everything. Bounded: past the size limit the oldest
// segment goes, and its unacknowledged messages are counted as dropped. One program at a time
// (a lock file).
class DiskQueue {
 public:
  static constexpr std::int64_t kDefaultLimitBytes = std::int64_t(512) << 20;

  static DiskQueueOpen open(const QString& directory, std::int64_t limitBytes = kDefaultLimitBytes);
  ~DiskQueue();
  DiskQueue(const DiskQueue&) = delete;
  DiskQueue& operator=(const DiskQueue&) = delete;

  // Adds a message at the end in one write; an error text when it could not be written
  // (nothing of it is left in the file then).
  QString append(std::string_view topic, std::string_view payload, int qos, bool retain);

  // Up to max messages from index from on (from the head when from is below it), in order.
  std::vector<QueuedMessage> read(std::uint64_t from, std::size_t max);

  // Everything below end was acknowledged: whole segments behind it are removed, and the mark
  // goes to disk with the next sync() (at the latest when the queue is closed). A crash
  // before that sends those few again: twice rather than never.
  void acknowledgeUpTo(std::uint64_t end);

  // First message not yet acknowledged (nor dropped), and the index the next append takes.
  std::uint64_t head() const { return m_head; }
  std::uint64_t end() const { return m_end; }
  std::uint64_t queuedCount() const { return m_end - m_head; }
  // Messages dropped at the size limit since the queue was opened.
  std::uint64_t droppedCount() const { return m_dropped; }
  std::int64_t bytesOnDisk() const { return m_bytes; }
  std::int64_t limitBytes() const { return m_limitBytes; }
  const QString& directory() const { return m_directory; }

  // Writes the acknowledged mark and hands everything to the disk (fdatasync).
  void sync();

 private:
  struct Segment {
    std::uint64_t first = 0;
    std::int64_t bytes = 0;
  };

  DiskQueue(const QString& directory, std::int64_t limitBytes, int lockFd);
  QString load(QString& notice);
  QString startSegment(std::uint64_t first);
  void dropOldestSegment();
  void removeSegmentsBelow(std::uint64_t index);
  QString segmentPath(std::uint64_t first) const;
  void writeAcked();
  bool openReader(std::size_t segment);
  std::optional<QueuedMessage> readRecord();

  QString m_directory;
  std::int64_t m_limitBytes;
  std::int64_t m_segmentLimit;
  int m_lockFd = -1;
  int m_writeFd = -1;
  int m_ackedFd = -1;
  std::vector<Segment> m_segments;
  std::uint64_t m_acked = 0;
  std::uint64_t m_head = 0;
  std::uint64_t m_end = 0;
  std::uint64_t m_dropped = 0;
  std::int64_t m_bytes = 0;
  bool m_dirty = false;
  bool m_ackedDirty = false;

  // The newest messages as appended, so that sending them needs no read back from the disk.
  static constexpr std::size_t kRecentMax = 512;
  std::deque<QueuedMessage> m_recent;

  // Where the last read stopped, so reading on costs no rescan.
  int m_readFd = -1;
  std::uint64_t m_readFirst = 0;  // first index of the segment open for reading
  std::uint64_t m_readIndex = 0;  // index of the record at m_readOffset
  std::int64_t m_readOffset = 0;
};

}  // namespace varendal
