#include "search_timing.h"

#include "measurement_frame.h"

namespace varendal {

namespace {

using std::chrono::ceil;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr long long kBitsPerByte = 10;
constexpr milliseconds kSensorAllowance{20};
constexpr milliseconds kSlowestPeriod{200};  // 5 frames/s
constexpr milliseconds kConfirmExtra{250};

}  // namespace

microseconds frameTime(int baud) {
  const long long bits = kBitsPerByte * static_cast<long long>(kMeasurementFrameSize);
  const long long rate = baud > 0 ? baud : 1;
  return microseconds((bits * 1'000'000 + rate - 1) / rate);
}

milliseconds probeTimeout(int baud) {
  return ceil<milliseconds>(4 * frameTime(baud)) + kSensorAllowance;
}

milliseconds listenTime(int baud) {
  return kSlowestPeriod + ceil<milliseconds>(2 * frameTime(baud));
}

milliseconds confirmTimeout(int baud) { return probeTimeout(baud) + kConfirmExtra; }

}  // namespace varendal
