/*
 * Works out the bus times from bit counts and the baud rate. Times are whole microseconds rounded
 * up, while the poll limit is computed in floating point.
 */
#include "bus_timing.h"

#include <algorithm>

#include "line_timing.h"

namespace varendal {

namespace {

std::int64_t bitsTimeUs(std::int64_t bits, std::uint32_t baud) {
  const std::int64_t rate = baud == 0 ? 1 : baud;
  // Adding rate - 1 rounds up: 10 bits at 9600 baud give 1042, not 1041. A baud of 0 counts as 1,
  // which avoids a division by zero.
  return (bits * 1'000'000 + rate - 1) / rate;
}

}  // namespace

std::int64_t busByteTimeUs(std::uint32_t baud) { return bitsTimeUs(kBitsPerByte, baud); }

std::int64_t pollLineTimeUs(std::uint32_t baud) {
  return bitsTimeUs((kPollCommandBytes + kAnswerBytes) * kBitsPerByte, baud);
}

std::int64_t answerTimeoutUs(std::uint32_t baud, std::int64_t waitUs) {
  const std::int64_t wait =
      std::clamp<std::int64_t>(waitUs, kBusWaitMinMs * 1000LL, kBusWaitMaxMs * 1000LL);
  return pollLineTimeUs(baud) + wait;
}

double busPollLimit(std::uint32_t baud, std::int64_t turnaroundUs) {
  if (baud == 0) return 0;
  const double bits = double((kPollCommandBytes + kAnswerBytes) * kBitsPerByte);
  return 1.0 / (bits / baud + double(turnaroundUs) / 1e6);
}

}  // namespace varendal
