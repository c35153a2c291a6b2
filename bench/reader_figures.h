#pragma once

#include <vector>

#include "result_table.h"
#include "station_plan.h"

namespace varendal {

// The unattended program on one sensor at 50 frames/s against the C reader and the pyserial
// reader on sensors of their own, side by side: CPU, peak memory, system calls and context
// switches per frame, and frames recorded.
std::vector<ResultRow> readerRows(const StationPlan& plan);

}  // namespace varendal
