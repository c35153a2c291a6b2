#pragma once

#include <chrono>

namespace varendal {

// How long the search waits at one line speed, all derived from the time one 15-byte
// measurement frame of 10-bit bytes takes on the line.

// 150 bit times.
std::chrono::microseconds frameTime(int baud);

// After a single-output command: the command and the answer on the wire take well under
// two frame times; four, plus 20 ms for the sensor and the host's drivers, leave room.
std::chrono::milliseconds probeTimeout(int baud);

// Listening for a sensor in continuous output: one output period at 5 frames/s plus two
// frame times, so every speed from 5 frames/s up shows at least one whole frame.
std::chrono::milliseconds listenTime(int baud);

// Re-asking an address that seemed to answer: rare, so it may wait long enough to survive
// a busy host.
std::chrono::milliseconds confirmTimeout(int baud);

}  // namespace varendal
