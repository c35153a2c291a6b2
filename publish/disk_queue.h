#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "handover_spool.h"
#include "queue_file_calls.h"
#include "queue_record.h"
#include "segment_reader.h"

namespace varendal {

class DiskQueue;

struct DiskQueueOpen {
  std::unique_ptr<DiskQueue> queue;
  QString error;   // why it could not be opened
  QString notice;  // what was repaired or set aside on opening, else empty
};

// Messages on their way to the broker, kept in a directory so that none is lost while the
// broker cannot be reached or the program restarts. Append-only segment files
// ("<first index>.seg") of checked records, an "acked" file holding the index below which
// nothing is left to send, and a "format" file naming the records' form. Bounded: past the
// size limit the oldest segment goes, and its unacknowledged messages are counted as dropped.
// Damage found where a segment is read is told, counted as dropped, and the rest is read on.
// One program at a time (a lock file).
class DiskQueue {
 public:
  static constexpr std::int64_t kDefaultLimitBytes = std::int64_t(512) << 20;
  // The first line of the "format" file.
  static constexpr std::string_view kFormatLine = "varendal queue 2\n";

  static DiskQueueOpen open(const QString& directory, std::int64_t limitBytes = kDefaultLimitBytes,
                            QueueFileCalls calls = {});
  ~DiskQueue();
  DiskQueue(const DiskQueue&) = delete;
  DiskQueue& operator=(const DiskQueue&) = delete;

  // Adds a message at the end in one write; an error text when it could not be written
  // (nothing of it is left in the file then) or cannot be a record (queueRecordRefusal).
  QString append(std::string_view topic, std::string_view payload, int qos, bool retain);

  // Up to max messages from index from on (from the head when from is below it), in order.
  // Messages lost to damage come as one stand-in per stretch (QueuedMessage::lost).
  std::vector<QueuedMessage> read(std::uint64_t from, std::size_t max);

  // Everything below end was acknowledged: whole segments behind it are removed, and the mark
  // goes to disk with the next sync() (at the latest when the queue is closed). A crash
  // before that sends those few again: twice rather than never.
  void acknowledgeUpTo(std::uint64_t end);

  // First message not yet acknowledged (nor dropped), and the index the next append takes.
  std::uint64_t head() const { return m_head; }
  std::uint64_t end() const { return m_end; }
  std::uint64_t queuedCount() const { return m_end - m_head; }
  // Messages dropped since the queue was opened: at the size limit, or lost to damage.
  std::uint64_t droppedCount() const { return m_dropped + m_damaged; }
  std::uint64_t damagedCount() const { return m_damaged; }
  std::int64_t bytesOnDisk() const { return m_bytes; }
  std::int64_t limitBytes() const { return m_limitBytes; }
  const QString& directory() const { return m_directory; }

  // What reading found damaged since the last call, one text per stretch, with its counts.
  QStringList takeNotices();

  // Writes the acknowledged mark and hands everything to the disk (fdatasync).
  void sync();
  // Syncs of the queue's files (fdatasync, the directory's fsync) that failed since opening,
  // and the text of the last one not yet taken (empty when none failed since the last call).
  std::uint64_t syncFailureCount() const { return m_syncFailures; }
  QString takeSyncFailure();
  // The greatest (run, n) of the measurements the last segment held when the queue was
  // opened: what the queue took last, for putting back what a killed process handed over
  // and did not queue.
  std::optional<MeasurementKey> newestMeasurementAtOpen() const { return m_newestMeasurement; }

 private:
  struct Segment {
    std::uint64_t first = 0;
    std::int64_t bytes = 0;
  };
  struct Range {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
  };

  DiskQueue(const QString& directory, std::int64_t limitBytes, int lockFd);
  QString load(QString& notice);
  QString checkFormat(QString& notice);
  QString openAcked(std::optional<std::uint64_t>& acked, QString& notice);
  QString loadLastSegment(QString& notice);
  QString startSegment(std::uint64_t first);
  void dropOldestSegment();
  void removeSegmentsBelow(std::uint64_t index);
  void removeFront();
  QString segmentPath(std::uint64_t first) const;
  QString filePath(const char* name) const;
  void syncDirectory();
  void datasync(int fd, const QString& path);
  void syncFailed(const QString& path);
  void writeAcked();
  void openReader(std::size_t segment);
  // Counts [first, end) as lost where not counted yet; returns how many were new.
  std::uint64_t countLost(std::uint64_t first, std::uint64_t end);
  std::uint64_t alreadyLost(std::uint64_t first, std::uint64_t end) const;
  void lostStretch(std::size_t segment, std::uint64_t first, std::uint64_t end, std::uint64_t from,
                   std::vector<QueuedMessage>& messages);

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
  std::uint64_t m_damaged = 0;
  std::vector<Range> m_lost;  // counted as damaged, disjoint, in order
  std::int64_t m_bytes = 0;
  bool m_dirty = false;
  bool m_ackedDirty = false;
  QStringList m_notices;
  QueueFileCalls m_calls;
  std::optional<MeasurementKey> m_newestMeasurement;
  std::uint64_t m_syncFailures = 0;
  QString m_syncFailure;

  // The newest messages as appended, so that sending them needs no read back from the disk.
  static constexpr std::size_t kRecentMax = 512;
  std::deque<QueuedMessage> m_recent;
  std::string m_record;  // the record appended last, its room kept for the next

  // Where the last read stopped, so reading on costs no rescan.
  SegmentReader m_reader;
  QString m_readerError;          // why the segment open for reading could not be opened
  std::uint64_t m_readFirst = 0;  // first index of the segment open for reading
  std::uint64_t m_readIndex = 0;  // the index the next record there should have
  bool m_readerSet = false;
};

}  // namespace varendal
