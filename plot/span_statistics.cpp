/*
 * Reduces a run of points to mean, spread and extremes for each axis, plus a frame rate. The span
 * overload turns a time span into an index range and hands it to the index overload, which does
 * the work; steadiness picks its own range and goes the same way.
 */
#include "span_statistics.h"

#include <algorithm>
#include <cmath>

namespace varendal {

namespace {

// One pass with a running mean (Welford), so large offsets lose no digits and a slow unit
// (a tangent) is worked out once a point.
template <typename Shown>
AxisFigures axisFigures(const PointBuffer& points, std::size_t first, std::size_t end,
                        Shown shown) {
  AxisFigures f;
  // Reads a point before the loop, so the range must not be empty; of() returns early for that
  // case.
  f.min = shown(points.at(first));
  f.max = f.min;
  double squares = 0.0;
  double n = 0.0;
  for (std::size_t i = first; i < end; ++i) {
    const double v = shown(points.at(i));
    n += 1.0;
    const double d = v - f.mean;
    f.mean += d / n;
    // Multiplies the distance from the old mean by the distance from the new one, so it must
    // follow the mean's update. Values 1 and 3: d = 2, the mean becomes 2, squares = 2 * 1 = 2,
    // and stdDev = sqrt(2 / 2) = 1.
    squares += d * (v - f.mean);
    f.min = std::min(f.min, v);
    f.max = std::max(f.max, v);
  }
  f.stdDev = std::sqrt(std::max(squares, 0.0) / n);
  return f;
}

}  // namespace

SpanStatistics SpanStatistics::of(const PointBuffer& points, qint64 spanMs,
                                  const ShownScale& scale) {
  if (points.empty()) return {};
  // The + 1 leaves out a point exactly spanMs old: newest 5000 and span 1000 start at 4001.
  const std::size_t first = points.firstAtOrAfter(points.newest().ms - spanMs + 1);
  return of(points, first, points.size(), scale);
}

SpanStatistics SpanStatistics::of(const PointBuffer& points, std::size_t first, std::size_t end,
                                  const ShownScale& scale) {
  SpanStatistics s;
  if (first >= end) return s;
  s.count = end - first;
  s.x = axisFigures(points, first, end, [&scale](const PlotPoint& p) { return scale.x(p); });
  s.y = axisFigures(points, first, end, [&scale](const PlotPoint& p) { return scale.y(p); });
  const qint64 elapsed = points.at(end - 1).ms - points.at(first).ms;
  if (s.count >= 2 && elapsed > 0) {
    // Counts intervals, not points: 11 points over 1000 ms give 10 per second.
    s.framesPerSecond = static_cast<double>(s.count - 1) * 1000.0 / static_cast<double>(elapsed);
  }
  return s;
}

std::optional<double> SpanStatistics::steadiness(const PointBuffer& points,
                                                 const ShownScale& scale) {
  if (points.size() < 2) return std::nullopt;
  const std::size_t lastSecond = points.firstAtOrAfter(points.newest().ms - kSteadyWindowMs);
  // With points 2 s apart the window holds just the newest, so the start moves back to the one
  // before. The size check above keeps this unsigned subtraction from wrapping.
  const std::size_t first = std::min(lastSecond, points.size() - 2);
  const SpanStatistics s = of(points, first, points.size(), scale);
  return std::hypot(s.x.stdDev, s.y.stdDev);
}

}  // namespace varendal
