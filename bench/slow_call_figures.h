#pragma once

#include <vector>

#include "result_table.h"
#include "station_plan.h"

namespace varendal {

// The unattended program recording and publishing while a name lookup takes 3 s and every
// fdatasync 300 ms (the bench's LD_PRELOAD library): the largest gap of its receive timer,
// seen from outside, and whether every frame was kept.
std::vector<ResultRow> slowCallRows(const StationPlan& plan);

}  // namespace varendal
