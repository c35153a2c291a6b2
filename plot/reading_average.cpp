/*
 * Works out one steadied reading in degrees from the kept points. The entry point holds the
 * settings within bounds and hands over to a mean by frame count or an average weighted by time;
 * without averaging it converts the newest point. Nothing is kept between calls.
 */
#include "reading_average.h"

#include <algorithm>
#include <cmath>

namespace varendal {

namespace {

AxisPair degreesOf(const PlotPoint& p) { return {p.xCenti / 100.0, p.yCenti / 100.0}; }

AxisPair moving(const PointBuffer& points, int frames) {
  // With fewer points than frames asked for, the mean covers what there is; the caller has ruled
  // out zero points.
  const std::size_t n = std::min(points.size(), static_cast<std::size_t>(frames));
  qint64 x = 0;
  qint64 y = 0;
  for (std::size_t i = points.size() - n; i < points.size(); ++i) {
    x += points.at(i).xCenti;
    y += points.at(i).yCenti;
  }
  const double count = static_cast<double>(n);
  return {static_cast<double>(x) / count / 100.0, static_cast<double>(y) / count / 100.0};
}

// Each frame pulls the average towards it by 1 - e^(-dt/tau), dt the time since the frame
// before, so a slow or uneven stream is weighed by time, not by count.
AxisPair exponential(const PointBuffer& points, double tauSeconds) {
  const auto backMs =
      static_cast<qint64>(std::ceil(tauSeconds * ReadingAverage::kSettlingTimeConstants * 1000.0));
  // The newest point itself meets this bound, so the index is valid even after a long gap.
  std::size_t i = points.firstAtOrAfter(points.newest().ms - backMs);
  AxisPair average = degreesOf(points.at(i));
  for (++i; i < points.size(); ++i) {
    const double dt = static_cast<double>(points.at(i).ms - points.at(i - 1).ms) / 1000.0;
    // A gap equal to tau pulls about 63 % of the way; frames sharing one time give 0 and leave the
    // average alone. expm1 keeps precision when dt is tiny against tau.
    const double pull = -std::expm1(-dt / tauSeconds);
    const AxisPair v = degreesOf(points.at(i));
    average.x += pull * (v.x - average.x);
    average.y += pull * (v.y - average.y);
  }
  return average;
}

}  // namespace

std::optional<AxisPair> ReadingAverage::of(const PointBuffer& points,
                                           const AverageSettings& settings) {
  if (points.empty()) return std::nullopt;
  switch (settings.kind) {
    case AverageKind::None:
      break;
    case AverageKind::Moving:
      return moving(points, std::clamp(settings.frames, kMinFrames, kMaxFrames));
    case AverageKind::Exponential:
      return exponential(
          points, std::clamp(settings.timeConstantSeconds, kMinTimeConstant, kMaxTimeConstant));
  }
  return degreesOf(points.newest());
}

}  // namespace varendal
