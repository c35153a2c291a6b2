#include "span_statistics.h"

#include <algorithm>
#include <cmath>

namespace varendal {

namespace {

// Two passes: the mean first, then the spread around it, so large offsets lose no digits.
AxisFigures axisFigures(const PointBuffer& points, std::size_t first, std::size_t end,
                        qint32 PlotPoint::*field) {
  AxisFigures f;
  const double n = static_cast<double>(end - first);
  qint64 sum = 0;
  qint32 low = points.at(first).*field;
  qint32 high = low;
  for (std::size_t i = first; i < end; ++i) {
    const qint32 v = points.at(i).*field;
    sum += v;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  const double meanCenti = static_cast<double>(sum) / n;
  double squares = 0.0;
  for (std::size_t i = first; i < end; ++i) {
    const double d = points.at(i).*field - meanCenti;
    squares += d * d;
  }
  f.mean = meanCenti / 100.0;
  f.stdDev = std::sqrt(squares / n) / 100.0;
  f.min = low / 100.0;
  f.max = high / 100.0;
  return f;
}

}  // namespace

SpanStatistics SpanStatistics::of(const PointBuffer& points, qint64 spanMs) {
  if (points.empty()) return {};
  const std::size_t first = points.firstAtOrAfter(points.newest().ms - spanMs + 1);
  return of(points, first, points.size());
}

SpanStatistics SpanStatistics::of(const PointBuffer& points, std::size_t first, std::size_t end) {
  SpanStatistics s;
  if (first >= end) return s;
  s.count = end - first;
  s.x = axisFigures(points, first, end, &PlotPoint::xCenti);
  s.y = axisFigures(points, first, end, &PlotPoint::yCenti);
  const qint64 elapsed = points.at(end - 1).ms - points.at(first).ms;
  if (s.count >= 2 && elapsed > 0) {
    s.framesPerSecond = static_cast<double>(s.count - 1) * 1000.0 / static_cast<double>(elapsed);
  }
  return s;
}

std::optional<double> SpanStatistics::steadiness(const PointBuffer& points) {
  if (points.size() < 2) return std::nullopt;
  const std::size_t lastSecond = points.firstAtOrAfter(points.newest().ms - kSteadyWindowMs);
  const std::size_t first = std::min(lastSecond, points.size() - 2);
  const SpanStatistics s = of(points, first, points.size());
  return std::hypot(s.x.stdDev, s.y.stdDev);
}

}  // namespace varendal
