#pragma once

#include <QString>
#include <cstdint>

#include "result_table.h"

namespace varendal {

// The idle CPU of the whole window, polling an open port with no data, against a bare loop
// in the same event loop. A row saying so when the window is not built.
ResultRow windowIdleRow(const QString& devicePath, std::uint32_t baud, int phaseMs, int rounds);

}  // namespace varendal
