#pragma once

#include <vector>

#include "result_table.h"
#include "stream_cell.h"

namespace varendal {

// Runs every baud x speed cell against the in-process virtual sensor.
std::vector<CellResult> runAllCells(const CellLimits& limits);

// Frames kept, one row per cell, with where frames were lost and why.
std::vector<ResultRow> framesKeptRows(const std::vector<CellResult>& cells);

// Latency from a frame's last byte to its readout, one row per baud, pooled over the cells
// whose speed the line carries.
std::vector<ResultRow> latencyRows(const std::vector<CellResult>& cells);

}  // namespace varendal
