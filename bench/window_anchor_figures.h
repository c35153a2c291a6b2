#pragma once

#include <QString>
#include <vector>

#include "result_table.h"

namespace varendal {

struct WindowAnchorPlan {
  QString benchProgram;  // this bench, run as the sensor child and as the window child
  QString modemShim;     // the LD_PRELOAD library that answers a pty's modem-line requests
  int seconds = 10;      // measured per round, after the warm-up
  int warmupMs = 2000;
  int rounds = 5;
};

// The window streaming 50 frames/s against Debian's serial terminal on a stream of its own
// at the same rate, both on one virtual X display, side by side, round after round: CPU per
// 1000 frames (schedstat of every thread) and wake-ups a second (context switches) of each,
// and their ratio, as median and range, with the machine's load. Rows saying why when a
// tool is missing.
std::vector<ResultRow> windowAnchorRows(const WindowAnchorPlan& plan);

}  // namespace varendal
