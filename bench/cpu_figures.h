#pragma once

#include <QString>
#include <vector>

#include "result_table.h"

namespace varendal {

struct CpuLimits {
  int streamMs = 20000;
  int idlePhaseMs = 10000;
  int idleRounds = 3;
};

// CPU per 1000 accepted frames while streaming, and the idle CPU of the open, polling
// receive cycle (and of the window, when it is built) against a bare loop. The sensor runs
// in a child process, the bench itself started as program.
std::vector<ResultRow> cpuRows(const QString& program, const CpuLimits& limits);

}  // namespace varendal
