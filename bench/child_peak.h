#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace varendal {

// The peak resident memory of a child process (ru_maxrss from wait4), in kilobytes.
struct ChildPeak {
  bool ok = false;
  std::int64_t peakKb = 0;
  QString error;
};

// Runs argv (environment: ours with extra added) until it ends by itself.
ChildPeak peakOfRun(const std::vector<std::string>& argv, const std::vector<std::string>& extra);

// Runs argv until it has closed file (read it through) and then used no CPU for idleMs (the
// models built and the window shown), then ends it with SIGTERM.
ChildPeak peakOfReplay(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                       const QString& file, int idleMs);

}  // namespace varendal
