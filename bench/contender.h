#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "child_process.h"
#include "strace_watch.h"
#include "stream_source.h"

namespace varendal {

// One program measured beside others in the same run: its process, what it has done so far
// (rows recorded, messages delivered), and where its frames come from (none for a bus or a
// publisher).
struct Contender {
  QString name;
  ChildProcess process;
  std::unique_ptr<StreamSource> source;
  std::function<std::uint64_t()> done;  // rows written, messages delivered: its own count
  QString error;
  std::unique_ptr<StraceWatch> strace;
};

// What was measured over the same stretch of time for one contender.
struct Window {
  double seconds = 0;
  double cpuSeconds = 0;  // every thread, from /proc/<pid>/task/*/schedstat
  std::uint64_t switches = 0;
  std::uint64_t done = 0;
  std::uint64_t framesSent = 0;  // by its source in the window
  std::optional<std::int64_t> peakKb;
  std::optional<std::uint64_t> calls;  // system calls in the window, when strace was attached

  double cpuPer(std::uint64_t count) const { return count > 0 ? cpuSeconds / double(count) : 0; }
};

// How the contenders of one comparison end, stream first: frames sent and recorded over the
// whole run, counted after the stream stood still.
struct Ending {
  std::optional<std::uint64_t> framesSent;
  std::uint64_t done = 0;
  bool clean = false;  // exit status 0 after SIGTERM
};

// Waits until each contender has done something (its first row), at most waitMs; sets the
// error of those that did not.
void awaitFirstWork(std::vector<Contender*>& contenders, int waitMs);

// Measures all contenders without an error over the same windowMs (side by side, so that the
// machine's load weighs on all alike). With strace, each gets a StraceWatch attached in the
// given mode for the window only.
std::vector<Window> measureSideBySide(std::vector<Contender*>& contenders, int windowMs,
                                      std::optional<StraceWatch::Mode> strace,
                                      const QString& scratch);

// Stops every stream, waits until the frames sent stand still and each contender's count
// caught up (at most a few seconds), then ends the processes with SIGTERM.
std::vector<Ending> finish(std::vector<Contender*>& contenders);

// The last lines of a contender's log, for a row that could not be measured.
QString logTail(Contender& contender);

}  // namespace varendal
