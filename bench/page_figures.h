#pragma once

#include <vector>

#include "result_table.h"
#include "station_plan.h"

namespace varendal {

// The unattended program on a virtual bus of four with its status page open in headless
// Chromium and a Prometheus scraping its metrics every second, against the same program on a
// bus of its own without --http, side by side: CPU per 1000 recorded rows.
std::vector<ResultRow> pageRows(const StationPlan& plan);

}  // namespace varendal
