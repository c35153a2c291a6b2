#pragma once

#include <QString>
#include <cstdint>

namespace varendal {

// Where a station keeps the last run id it gave out: a file in its state directory.
QString runIdFile(const QString& stateDirectory);

struct RunIdTake {
  std::int64_t run = 0;
  std::int64_t previous = 0;  // the last one given out before, 0 when none
  QString error;              // the file could not be read or written: what and why
};

// The next run id of the station whose state directory this is: greater than every one given
// out before, and the start time in UTC milliseconds when that is greater, so a clock set back
// (a board without one booting to the same time) never repeats a run. Kept on the disk before
// it is returned. The caller holds the station's lock.
RunIdTake takeRunId(const QString& stateDirectory, std::int64_t nowMs);

}  // namespace varendal
