/*
 * Derives each wait from the frame time at the given speed, rounding the frame part up to whole
 * milliseconds so it never falls short.
 */
#include "search_timing.h"

#include "line_timing.h"
#include "measurement_frame.h"

namespace varendal {

namespace {

using std::chrono::ceil;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr milliseconds kSensorAllowance{20};
constexpr milliseconds kSlowestPeriod{200};  // 5 frames/s
constexpr milliseconds kConfirmExtra{250};

}  // namespace

microseconds frameTime(int baud) {
  return microseconds(lineTimeUs(static_cast<std::int64_t>(kMeasurementFrameSize), baud));
}

milliseconds probeTimeout(int baud) {
  // At 9600 a frame takes 15625 us; four make 62.5 ms, rounded up to 63, and the allowance gives
  // 83.
  return ceil<milliseconds>(4 * frameTime(baud)) + kSensorAllowance;
}

milliseconds listenTime(int baud) {
  return kSlowestPeriod + ceil<milliseconds>(2 * frameTime(baud));
}

milliseconds confirmTimeout(int baud) { return probeTimeout(baud) + kConfirmExtra; }

}  // namespace varendal
