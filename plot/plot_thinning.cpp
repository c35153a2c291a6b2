#include "plot_thinning.h"

#include <algorithm>

namespace varendal {

namespace {

struct Range {
  const PointBuffer& points;
  std::size_t first;
  std::size_t end;
};

ThinPoint thinPoint(const PlotPoint& p, qint16 PlotPoint::*field) { return {p.ms, p.*field}; }

void keepAll(const Range& r, qint16 PlotPoint::*field, std::vector<ThinPoint>& out) {
  out.reserve(r.end - r.first);
  for (std::size_t i = r.first; i < r.end; ++i) out.push_back(thinPoint(r.points.at(i), field));
}

void keepExtremes(const Range& r, qint64 fromMs, qint64 toMs, int slices, qint16 PlotPoint::*field,
                  std::vector<ThinPoint>& out) {
  const qint64 width = toMs - fromMs + 1;
  const auto sliceOf = [&](qint64 ms) {
    return std::clamp<qint64>((ms - fromMs) * slices / width, 0, slices - 1);
  };
  out.reserve(PlotThinning::bound(slices));
  std::size_t low = r.first;
  std::size_t high = r.first;
  qint64 slice = sliceOf(r.points.at(r.first).ms);
  const auto flush = [&] {
    const std::size_t a = std::min(low, high);
    const std::size_t b = std::max(low, high);
    out.push_back(thinPoint(r.points.at(a), field));
    if (b != a) out.push_back(thinPoint(r.points.at(b), field));
  };
  for (std::size_t i = r.first + 1; i < r.end; ++i) {
    const PlotPoint& p = r.points.at(i);
    const qint64 s = sliceOf(p.ms);
    if (s != slice) {
      flush();
      slice = s;
      low = high = i;
      continue;
    }
    if (p.*field < r.points.at(low).*field) low = i;
    if (p.*field > r.points.at(high).*field) high = i;
  }
  flush();
}

}  // namespace

ThinSeries PlotThinning::thin(const PointBuffer& points, qint64 fromMs, qint64 toMs, int slices) {
  ThinSeries series;
  const Range r{points, points.firstAtOrAfter(fromMs), points.firstAtOrAfter(toMs + 1)};
  if (r.first >= r.end || toMs < fromMs) return series;
  // Must come before bound, where a negative count would turn into a huge unsigned one.
  slices = std::max(slices, 1);
  if (r.end - r.first <= bound(slices)) {
    keepAll(r, &PlotPoint::xCenti, series.x);
    keepAll(r, &PlotPoint::yCenti, series.y);
  } else {
    keepExtremes(r, fromMs, toMs, slices, &PlotPoint::xCenti, series.x);
    keepExtremes(r, fromMs, toMs, slices, &PlotPoint::yCenti, series.y);
  }
  return series;
}

}  // namespace varendal
