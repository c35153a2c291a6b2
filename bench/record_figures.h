#pragma once

#include <QString>
#include <vector>

#include "result_table.h"

namespace varendal {

struct RecordLimits {
  int costPhaseMs = 5000;  // each side of a round of the recording cost
  int costRounds = 6;
  int idlePhaseMs = 2000;  // each round of the headless idle figure
  int idleRounds = 10;
};

// What --record costs per accepted frame, and the headless station's idle CPU against the
// window's. The sensors run in child processes, the bench itself started as program.
std::vector<ResultRow> recordRows(const QString& program, const RecordLimits& limits);

// The child side of the idle figure: the station as varendal-station runs it (headless) or the
// window (window) on an open port on a device that answers nothing. Prints "ready" once the
// port is open (and, for the window, polled) and runs until stdin closes.
int idleRecorderChild(bool headless, const QString& device, int argc, char** argv);

}  // namespace varendal
