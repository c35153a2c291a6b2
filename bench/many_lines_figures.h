#pragma once

#include <vector>

#include "result_table.h"
#include "station_plan.h"

namespace varendal {

// One station with 16 streaming lines, each on a virtual sensor of its own (a child process,
// so each keeps its own timing and phase) at 50 frames/s, against 16 C readers on 16 sensors
// of their own, side by side, plan.repeat rounds: CPU per 1000 frames and frames recorded.
std::vector<ResultRow> manyLinesRows(const StationPlan& plan);

}  // namespace varendal
