#pragma once

#include <QString>
#include <vector>

#include "result_table.h"

namespace varendal {

// Start-up time to the first painted window and peak RSS of the real window against a bare
// QWidget, each started as a child of the bench itself, alternating, repeats times each.
std::vector<ResultRow> startupRows(const QString& program, int repeats);

}  // namespace varendal
