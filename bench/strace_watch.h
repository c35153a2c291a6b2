#pragma once

#include <sys/types.h>

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "child_process.h"

namespace varendal {

// strace attached to a running process for a while (every thread, -f), so that what the
// process does before and after is not counted. Either the count of its system calls, or
// the times its main thread entered the event loop's wait.
class StraceWatch {
 public:
  enum class Mode { CountCalls, LoopWaits };

  static bool installed();

  // Attaches and waits until strace says so; false with the reason in error().
  bool attach(pid_t pid, Mode mode, const QString& directory);
  // Detaches (SIGINT to strace) and lets it write what it saw.
  bool detach();
  const QString& error() const { return m_error; }

  // CountCalls, after detach: the calls of every thread while attached.
  std::optional<std::uint64_t> totalCalls() const;

  struct LoopGaps {
    double largestMs = 0;
    std::uint64_t waits = 0;
    std::uint64_t over100Ms = 0;  // gaps longer than 100 ms
  };
  // LoopWaits, after detach: the longest time between two entries of the main thread into
  // poll/ppoll (the event loop's wait), the attach and the detach counting as entries; a
  // receive timer cannot fire in such a gap.
  std::optional<LoopGaps> loopGaps() const;

 private:
  pid_t m_pid = -1;
  double m_attachedAt = 0;  // seconds of the realtime clock, as strace -ttt prints them
  double m_detachedAt = 0;
  QString m_outPath;
  std::unique_ptr<ChildProcess> m_strace;
  QString m_error;
};

}  // namespace varendal
