#pragma once

#include <QDate>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "file_syncer.h"
#include "measurement_frame.h"
#include "record_clock.h"
#include "record_csv.h"
#include "record_file.h"
#include "record_retention.h"
#include "record_status.h"

namespace varendal {

// The measurement record: every accepted frame as one CSV row, and what happened around the
// rows in an events file beside it. Files are named by local date and never reused: a new
// pair at local midnight, a new record part when one passes maxBytes, and a name that is
// taken is skipped. Failures are returned; the record goes on by itself once writing works
// again and tells in the events how many rows were lost. The syncs run on a thread of the
// writer's own, so no call waits for the disk but close().
class RecordWriter {
 public:
  static constexpr qint64 kDefaultMaxBytes = qint64(256) << 20;
  // Files are handed to the disk at most this often, besides rotation and close.
  static constexpr qint64 kSyncIntervalMs = 1000;

  // station is reduced by stationName; the clock must outlive the writer.
  RecordWriter(QString directory, const QString& station, const RecordClock& clock,
               qint64 maxBytes = kDefaultMaxBytes);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Makes the folder and today's events file, so that a record that cannot be written at all
  // is known at the start, with the system's words; a failure later is retried as ever.
  RecordStatus open();
  // One row for a frame read at ms on port; its number is used up even when the row fails.
  // A sync that failed since the last call is returned here (the row stands written).
  RecordStatus writeRow(qint64 ms, const QString& port, const Measurement& measurement);
  // The same with the number the caller gave the measurement (a station numbers its run).
  RecordStatus writeRow(qint64 ms, const QString& port, const Measurement& measurement,
                        std::uint64_t n);
  // One event, stamped with the clock's now.
  RecordStatus writeEvent(RecordEvent kind, const QString& detail = QString());
  // The oldest whole files removed past the limits, each removal an event; looked at on open()
  // and whenever a file begins, on a thread of the writer's own. Before open().
  void setRetention(const RecordRetention& retention);
  // Removed and kept figures; nullopt before setRetention.
  std::optional<RecordPruner::Figures> retentionFigures() const;
  // Blocks until the looks asked for are done; for tests.
  void waitForRetention();
  // A look at the record's size this often besides each new file, as the open file grows.
  static constexpr qint64 kRetentionLookMs = 60000;
  // Syncs when the last sync is kSyncIntervalMs or more before now, and tells the removals
  // done since; for the program's timer.
  RecordStatus flushIfDue(qint64 nowMs);
  // Syncs and closes both files, waiting for the syncs; a later write begins new ones.
  RecordStatus close();

  QString directory() const { return m_directory; }
  QString station() const { return m_station; }
  // The files being written; empty before the first write.
  QString recordPath() const { return m_rows.path(); }
  QString eventsPath() const { return m_events.path(); }
  // The number the next row gets.
  std::uint64_t nextNumber() const { return m_nextNumber; }
  // Rows not written and not yet told in a rows_lost event.
  std::uint64_t rowsLost() const { return m_rowsLost; }
  // fdatasync calls asked for so far, over all files of the run.
  quint64 syncCount() const;

 private:
  struct Failure {
    qint64 ms = 0;
    QString detail;
  };

  std::optional<QString> prepareRows(QDate date, qint64 rowBytes);
  std::optional<QString> prepareEvents(QDate date);
  std::optional<QString> findGone(RecordFile& file, bool look = false);
  void carryOnIfGone(RecordFile& file, bool events);
  void beginDay(QDate date);
  std::optional<QString> beginFile(RecordFile& file, int from, bool events);
  bool partIsFree(int part) const;
  QString pathOf(const QString& name) const;

  RecordStatus appendEvent(qint64 ms, RecordEvent kind, const QString& detail, QDate fileDate);
  bool tellUntoldFailure(QDate fileDate);
  RecordStatus rowFailed(const QString& detail);
  void noteFailure(qint64 ms, const QString& detail);
  void tellRecovery();
  QDate currentDay() const;
  RecordStatus syncIfDue(qint64 nowMs);
  RecordStatus syncFailure();
  void askRetention();
  RecordStatus tellRemovals();

  QString m_directory;
  QString m_station;
  const RecordClock& m_clock;
  qint64 m_maxBytes;

  bool m_dayBegun = false;
  QDate m_day;
  int m_part = 1;
  int m_eventsPart = 1;
  FileSyncer m_syncer;  // before the files, which hand it their last syncs as they go
  std::unique_ptr<RecordPruner> m_pruner;
  RecordFile m_rows{m_syncer};
  RecordFile m_events{m_syncer};

  // Rows of a removed file that it took after its name was gone, for the next file of its kind.
  std::string m_rowsCarried;
  std::string m_eventsCarried;

  QString m_port;  // of the last row, and its UTF-8
  std::string m_portUtf8;
  std::string m_row;  // the row being written

  std::uint64_t m_nextNumber = 1;
  std::uint64_t m_rowsLost = 0;
  std::optional<Failure> m_untoldFailure;  // the first failure since writing last worked
  bool m_failureNoted = false;
  qint64 m_lastSyncMs;
  qint64 m_lastLookMs = 0;
};

}  // namespace varendal
