#pragma once

#include <cstdint>

namespace varendal {

// Bytes of the single-output command (kind-4 frame) and of the sensor's answer.
inline constexpr std::int64_t kPollCommandBytes = 7;
inline constexpr std::int64_t kAnswerBytes = 15;

// How long past the line time of command and answer the poller waits for a sensor, per line.
// RS-485 sensors turn around in 5 to 50 ms; a USB adapter may hold the answer's last bytes
// up to its 16 ms latency timer, and the host's scheduling adds a few ms more. 70 ms covers
// the slowest sensor behind such an adapter. A longer wait costs only the polls of a sensor
// that does not answer: any answer ends the wait at its 15th byte.
inline constexpr int kBusWaitDefaultMs = 70;
inline constexpr int kBusWaitMinMs = 1;
inline constexpr int kBusWaitMaxMs = 1000;

// Time one byte occupies the line at this rate, in microseconds, rounded up.
std::int64_t busByteTimeUs(std::uint32_t baud);

// The line time of the command and of the answer, in microseconds, rounded up.
std::int64_t pollLineTimeUs(std::uint32_t baud);

// How long the poller waits for an answer before it counts a miss: the command and the
// answer on the line, then the wait (clamped to kBusWaitMinMs..kBusWaitMaxMs) for the
// sensor's turnaround and the host's delivery.
std::int64_t answerTimeoutUs(std::uint32_t baud, std::int64_t waitUs);

// The most polls a second the bus can carry: one command and one answer, turnaround between.
double busPollLimit(std::uint32_t baud, std::int64_t turnaroundUs);

}  // namespace varendal
