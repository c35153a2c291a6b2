#pragma once

#include <cstdint>
#include <optional>

namespace varendal {

// CPU time of every thread of this process so far, in seconds; children are not included.
double processCpuSeconds();

// CPU time of every live thread of another process so far, in seconds, from the scheduler's
// nanosecond count (far finer than the clock ticks of /proc/<pid>/stat); nullopt when gone.
std::optional<double> otherProcessCpuSeconds(std::int64_t pid);

// Peak resident memory of another process so far (VmHWM), in kilobytes; nullopt when gone.
std::optional<std::int64_t> otherProcessPeakKb(std::int64_t pid);

// Context switches of every live thread of another process so far, voluntary and not: how
// often it went to sleep and was woken, or was put aside. nullopt when gone.
std::optional<std::uint64_t> otherProcessSwitches(std::int64_t pid);

// The system-wide monotonic clock in nanoseconds, comparable between processes.
std::int64_t monotonicNs();

// Resident memory of this process now, in bytes.
std::int64_t residentBytes();

// Peak resident memory of this process so far, in kilobytes.
std::int64_t peakResidentKb();

}  // namespace varendal
