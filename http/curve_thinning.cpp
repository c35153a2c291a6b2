#include "curve_thinning.h"

#include <algorithm>

namespace varendal {

namespace {

// The run's extremes of one axis, the earlier first.
template <typename Axis>
std::pair<double, double> extremesInOrder(const RecentPoint* begin, const RecentPoint* end,
                                          Axis axis) {
  const auto [low, high] = std::minmax_element(
      begin, end, [&](const RecentPoint& a, const RecentPoint& b) { return axis(a) < axis(b); });
  // Comparing the pointers tells which extreme came first: values 3, 9, 1 give 9 and then 1.
  return low <= high ? std::pair{axis(*low), axis(*high)} : std::pair{axis(*high), axis(*low)};
}

}  // namespace

CurveColumns thinCurve(const std::vector<RecentPoint>& points, std::size_t maxPoints) {
  CurveColumns curve;
  maxPoints = std::max<std::size_t>(maxPoints, 2);
  if (points.size() <= maxPoints) {
    for (const RecentPoint& p : points) {
      curve.ms.push_back(p.ms);
      curve.x.push_back(p.x);
      curve.y.push_back(p.y);
      curve.n.push_back(p.n);
    }
    return curve;
  }
  curve.thinned = true;
  const std::size_t runs = maxPoints / 2;
  curve.ms.reserve(runs * 2);
  curve.x.reserve(runs * 2);
  curve.y.reserve(runs * 2);
  for (std::size_t run = 0; run < runs; ++run) {
    const std::size_t from = run * points.size() / runs;
    const std::size_t to = (run + 1) * points.size() / runs;
    const RecentPoint* begin = points.data() + from;
    const RecentPoint* end = points.data() + to;
    const auto [x0, x1] = extremesInOrder(begin, end, [](const RecentPoint& p) { return p.x; });
    const auto [y0, y1] = extremesInOrder(begin, end, [](const RecentPoint& p) { return p.y; });
    curve.ms.push_back(begin->ms);
    curve.ms.push_back((end - 1)->ms);
    curve.x.push_back(x0);
    curve.x.push_back(x1);
    curve.y.push_back(y0);
    curve.y.push_back(y1);
  }
  return curve;
}

}  // namespace varendal
