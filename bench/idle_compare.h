#pragma once

#include <QString>
#include <QTimer>
#include <vector>

#include "result_table.h"

namespace varendal {

// CPU used over one stretch of the event loop, how often the timer fired, and the time from
// each timer event to the end of its last slot.
struct IdleSample {
  double cpuSeconds = 0;
  double wallSeconds = 0;
  long ticks = 0;
  double slotSeconds = 0;

  double cpuShare() const { return wallSeconds > 0 ? cpuSeconds / wallSeconds : 0; }
  double cpuPerTickUs() const { return ticks > 0 ? cpuSeconds / double(ticks) * 1e6 : 0; }
  double slotPerTickUs() const { return ticks > 0 ? slotSeconds / double(ticks) * 1e6 : 0; }
};

struct IdleComparison {
  IdleSample program;  // summed over the rounds
  IdleSample bare;
  std::vector<double> roundRatios;  // program / bare CPU, round by round

  double ratio() const { return bare.cpuSeconds > 0 ? program.cpuSeconds / bare.cpuSeconds : 0; }
};

// Alternates, on this thread's event loop, the program's own polling timer and a bare timer
// of the same interval that does nothing, each for phaseMs, rounds times. The port stays open
// throughout, so the two differ only in what a tick does. The program's timer is left stopped.
IdleComparison compareIdle(QTimer& programTimer, int phaseMs, int rounds);

// The idle figure as a table row against the 1.2x target.
ResultRow idleRow(const QString& what, const IdleComparison& c, int phaseMs, int rounds);

}  // namespace varendal
