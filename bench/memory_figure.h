#pragma once

#include "result_table.h"

namespace varendal {

// Resident memory after 100 000 frames against after 1 000, the receive cycle fed from
// memory and ticked directly, logging into a temporary directory.
ResultRow memoryGrowthRow();

}  // namespace varendal
