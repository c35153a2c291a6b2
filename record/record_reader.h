#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "measurement_frame.h"

namespace varendal {

// One row of a record file as it was written.
struct RecordRow {
  qint64 ms = 0;  // UTC milliseconds
  QString port;
  Measurement measurement;
  std::uint64_t n = 0;

  friend bool operator==(const RecordRow&, const RecordRow&) = default;
};

enum class RecordReadError {
  None,
  CannotRead,  // not there, not a regular file, or unreadable; detail the system's words
  NotARecord,  // the first line is not the record's header
};

struct RecordRead {
  RecordReadError error = RecordReadError::None;
  QString detail;
  std::vector<RecordRow> rows;  // empty when the rows were handed on one by one
  qsizetype badRows = 0;        // a line that is not a row: broken quote, field too long, columns
  // Why the read stopped before the end the file had when it was opened (cut short, a read
  // that failed); the rows read before stand. Empty when the file was read to that end.
  QString endedEarly;

  bool ok() const { return error == RecordReadError::None; }
};

struct RecordProgress {
  qsizetype rows = 0;  // good and bad so far
  qint64 bytesRead = 0;
  qint64 bytesTotal = 0;
};

// Reads a record file back for replay: with read(2) in chunks, never mapped, so a file cut
// short while it is read ends the read instead of the program, and split into lines first,
// so a broken line spoils only itself. An hour at 50 rows a second reads in a small fraction
// of a second; rows that do not parse are skipped and counted.
class RecordReader {
 public:
  static constexpr qsizetype kDefaultProgressEvery = 10000;
  using RowSink = std::function<void(RecordRow&&)>;

  // progress is called after every `every` rows and once at the end.
  void onProgress(std::function<void(const RecordProgress&)> progress,
                  qsizetype every = kDefaultProgressEvery);

  // The file up to the size it had when opened, every row kept in rows.
  RecordRead read(const QString& path) const;
  // The same, each good row handed to sink as it is read, so the rows are never all held.
  RecordRead scan(const QString& path, const RowSink& sink) const;
  // The same for bytes already in memory.
  RecordRead parse(std::string_view bytes) const;

 private:
  std::function<void(const RecordProgress&)> m_progress;
  qsizetype m_every = kDefaultProgressEvery;
};

}  // namespace varendal
