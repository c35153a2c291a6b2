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
  std::vector<RecordRow> rows;
  qsizetype badRows = 0;  // wrong number of columns or a value that does not parse

  bool ok() const { return error == RecordReadError::None; }
};

struct RecordProgress {
  qsizetype rows = 0;  // good and bad so far
  qint64 bytesRead = 0;
  qint64 bytesTotal = 0;
};

// Reads a record file back for replay. The file is mapped and split by hand, so an hour at
// 50 rows a second reads in a small fraction of a second; rows that do not parse are skipped
// and counted.
class RecordReader {
 public:
  static constexpr qsizetype kDefaultProgressEvery = 10000;

  // progress is called after every `every` rows and once at the end.
  void onProgress(std::function<void(const RecordProgress&)> progress,
                  qsizetype every = kDefaultProgressEvery);

  RecordRead read(const QString& path) const;
  // The same for bytes already in memory.
  RecordRead parse(std::string_view bytes) const;

 private:
  std::function<void(const RecordProgress&)> m_progress;
  qsizetype m_every = kDefaultProgressEvery;
};

}  // namespace varendal
