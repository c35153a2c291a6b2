#pragma once

#include <vector>

#include "result_table.h"
#include "station_plan.h"

namespace varendal {

// The unattended program polling a virtual bus of four sensors at 9600 and at 38400 baud
// against the C poller on a bus of its own, side by side, plan.repeat rounds each: CPU per
// 1000 answered polls and polls a second.
std::vector<ResultRow> busRows(const StationPlan& plan);

}  // namespace varendal
