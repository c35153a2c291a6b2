#pragma once

#include <optional>

#include "app_options.h"
#include "station_config.h"

namespace varendal {

// The station of a command line without --config: one line on port 1, streaming or a bus,
// with the record, the broker and the alarms as the options give them.
StationConfig stationOfOptions(const AppOptions& options);

}  // namespace varendal
