#pragma once

#include <vector>

#include "result_table.h"
#include "station_plan.h"

namespace varendal {

// What publishing adds to the unattended program per message (the program with --mqtt
// minus the same without, side by side on streams of their own) against the C publisher's
// CPU per message, at 50 and 250 messages a second, to a broker of the bench's own.
std::vector<ResultRow> publishRows(const StationPlan& plan);

}  // namespace varendal
