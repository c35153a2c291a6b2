#pragma once

#include <cstdint>

namespace varendal {

// CPU time of every thread of this process so far, in seconds; children are not included.
double processCpuSeconds();

// The system-wide monotonic clock in nanoseconds, comparable between processes.
std::int64_t monotonicNs();

// Resident memory of this process now, in bytes.
std::int64_t residentBytes();

// Peak resident memory of this process so far, in kilobytes.
std::int64_t peakResidentKb();

}  // namespace varendal
