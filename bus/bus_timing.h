#pragma once

#include <cstdint>

namespace varendal {

// Bytes of the single-output command (kind-4 frame) and of the sensor's answer.
inline constexpr std::int64_t kPollCommandBytes = 7;
inline constexpr std::int64_t kAnswerBytes = 15;

// Time one byte occupies the line at this rate, in microseconds, rounded up.
std::int64_t busByteTimeUs(std::uint32_t baud);

// How long the poller waits for an answer before it counts a miss: the command and the
// answer on the line, the sensor's turnaround, and a margin of two byte times plus 5 ms
// for the host's drivers.
std::int64_t answerTimeoutUs(std::uint32_t baud, std::int64_t turnaroundUs);

// The most polls a second the bus can carry: one command and one answer, turnaround between.
double busPollLimit(std::uint32_t baud, std::int64_t turnaroundUs);

}  // namespace varendal
