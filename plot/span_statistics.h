#pragma once

#include <QtGlobal>
#include <cstddef>
#include <optional>

#include "point_buffer.h"
#include "shown_scale.h"

namespace varendal {

// Mean, population standard deviation and extremes of one axis, in the shown unit.
struct AxisFigures {
  double mean = 0.0;
  double stdDev = 0.0;
  double min = 0.0;
  double max = 0.0;
};

// The figures of the points in a span: those later than newest - span, up to the newest.
// Each point is shown through the scale first (relative zero off, then the unit), so a mean
// in mm/m is the mean of the slopes.
struct SpanStatistics {
  static constexpr qint64 kSteadyWindowMs = 1000;

  std::size_t count = 0;
  AxisFigures x;
  AxisFigures y;
  // Intervals per second between the span's first and last point; needs two points at
  // different times.
  std::optional<double> framesPerSecond;

  static SpanStatistics of(const PointBuffer& points, qint64 spanMs, const ShownScale& scale = {});
  static SpanStatistics of(const PointBuffer& points, std::size_t first, std::size_t end,
                           const ShownScale& scale = {});

  // The bubble's spread over the last second, sqrt(var X + var Y) in the unit. The window
  // reaches back to at least the newest two points, so slow speeds still have a figure;
  // empty with fewer than two points.
  static std::optional<double> steadiness(const PointBuffer& points, const ShownScale& scale = {});
};

}  // namespace varendal
