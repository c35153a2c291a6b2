#include "bus_timing.h"

#include "line_timing.h"

namespace varendal {

namespace {

constexpr std::int64_t kMarginBytes = 2;
constexpr std::int64_t kMarginUs = 5000;

std::int64_t bitsTimeUs(std::int64_t bits, std::uint32_t baud) {
  const std::int64_t rate = baud == 0 ? 1 : baud;
  return (bits * 1'000'000 + rate - 1) / rate;
}

}  // namespace

std::int64_t busByteTimeUs(std::uint32_t baud) { return bitsTimeUs(kBitsPerByte, baud); }

std::int64_t answerTimeoutUs(std::uint32_t baud, std::int64_t turnaroundUs) {
  const std::int64_t bytes = kPollCommandBytes + kAnswerBytes + kMarginBytes;
  return bitsTimeUs(bytes * kBitsPerByte, baud) + turnaroundUs + kMarginUs;
}

double busPollLimit(std::uint32_t baud, std::int64_t turnaroundUs) {
  if (baud == 0) return 0;
  const double bits = double((kPollCommandBytes + kAnswerBytes) * kBitsPerByte);
  return 1.0 / (bits / baud + double(turnaroundUs) / 1e6);
}

}  // namespace varendal
