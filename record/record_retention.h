#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace varendal {

// How much of the record a station keeps; 0 is no limit. The oldest whole files go first.
struct RecordRetention {
  int keepDays = 0;      // the files of today and the days before it, this many days in all
  qint64 keepBytes = 0;  // the record's files together, the open ones counted
  bool limits() const { return keepDays > 0 || keepBytes > 0; }
};

// The limits as a person gives them: whole days from 1 to 36500, GiB (a decimal, "0.5") from
// above 0 to 1048576, in bytes; nullopt when the text is not one.
std::optional<int> retentionDays(const QString& text);
std::optional<qint64> retentionBytes(const QString& gib);

// One file of a station's record, as its name tells.
struct RecordFileEntry {
  QString name;
  QDate date;
  int part = 1;
  bool events = false;
  qint64 bytes = 0;
};

// The station's own record and events files in directory, oldest first (by date, then part,
// the record before its events). Files of other stations and other names are left out.
std::vector<RecordFileEntry> listRecordFiles(const QString& directory, const QString& station);
// What a file's name tells of it; nullopt for a name that is not one of the station's files.
std::optional<RecordFileEntry> parseRecordFileName(const QString& name, const QString& station);

// The files that go under the retention, oldest first: only files older than the one of their
// kind (record or events) named in open (files sorted as listRecordFiles gives them), so never
// an open one; why tells the limit.
struct RecordRemoval {
  RecordFileEntry file;
  QString why;
};
std::vector<RecordRemoval> filesToRemove(const std::vector<RecordFileEntry>& files,
                                         const RecordRetention& retention, QDate today,
                                         const QStringList& open);

// Removes what the retention no longer keeps, on a thread of its own (the writer's thread
// polls a serial port and must not wait for a directory listing or an unlink). The writer
// asks after it began a file and takes what was removed, on its own thread, to tell it in
// its events.
class RecordPruner {
 public:
  struct Removed {
    QString name;
    qint64 bytes = 0;
    QString why;
    QString failure;  // the system's words when the file could not be removed
  };
  struct Figures {
    std::uint64_t filesRemoved = 0;
    std::uint64_t bytesRemoved = 0;
    std::uint64_t bytesKept = 0;  // the record's files after the last look
  };

  explicit RecordPruner(RecordRetention retention) : m_retention(retention) {}
  // Waits for the look under way, then ends the thread.
  ~RecordPruner();
  RecordPruner(const RecordPruner&) = delete;
  RecordPruner& operator=(const RecordPruner&) = delete;

  // A look at the directory; one still waiting is replaced by it.
  void request(const QString& directory, const QString& station, QDate today,
               const QStringList& open);
  // Blocks until every look asked for so far is done.
  void waitIdle();
  // What was removed (or failed to be) since the last call.
  std::vector<Removed> takeRemoved();
  bool hasRemoved() const { return m_hasRemoved.load(std::memory_order_acquire); }
  Figures figures() const;
  const RecordRetention& retention() const { return m_retention; }

 private:
  struct Look {
    QString directory;
    QString station;
    QDate today;
    QStringList open;
  };
  void run();
  void look(const Look& look);

  const RecordRetention m_retention;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::optional<Look> m_pending;
  bool m_busy = false;
  bool m_stop = false;
  std::vector<Removed> m_removed;
  std::atomic<bool> m_hasRemoved{false};
  Figures m_figures;
  std::thread m_thread;  // begun with the first request
};

}  // namespace varendal
