#include "frame_latency.h"

#include <algorithm>
#include <span>

#include "line_rates.h"
#include "measurement_frame.h"

namespace varendal {

namespace {

bool sameFrame(const ByteBlock& sent, std::size_t frameIndex, const ByteBlock& bytes) {
  const std::size_t at = frameIndex * kMeasurementFrameSize;
  if (at + kMeasurementFrameSize > sent.size() || bytes.size() != kMeasurementFrameSize)
    return false;
  return std::equal(bytes.begin(), bytes.end(), sent.begin() + std::ptrdiff_t(at));
}

}  // namespace

std::vector<double> latenciesInTicks(const ByteBlock& sent, const std::vector<ReadFrame>& read,
                                     const SendWatch& watch) {
  constexpr double kTickNs = kTickMs * 1e6;
  const std::size_t framesOnLine = sent.size() / kMeasurementFrameSize;
  std::vector<double> ticks;
  std::size_t next = 0;  // frames are read in line order; lost ones are skipped
  for (const ReadFrame& frame : read) {
    std::size_t k = next;
    while (k < framesOnLine && !sameFrame(sent, k, frame.bytes)) ++k;
    if (k == framesOnLine) continue;  // not on the line as sent: no time to measure from
    next = k + 1;
    const auto written = watch.reachedNs((k + 1) * kMeasurementFrameSize);
    if (!written) continue;
    ticks.push_back(double(frame.ns - *written) / kTickNs);
  }
  return ticks;
}

}  // namespace varendal
