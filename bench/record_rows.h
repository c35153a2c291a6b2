#pragma once

#include <QString>
#include <cstdint>

namespace varendal {

// Rows in the record files directly in a directory (every .csv but the events files), header
// rows not counted: what a recorder has written so far. Each row goes in with one write, so
// a count taken while it runs never sees half a row.
std::uint64_t recordRows(const QString& directory);

}  // namespace varendal
