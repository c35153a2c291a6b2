#pragma once

#include <QtGlobal>
#include <vector>

#include "status_figures.h"

namespace varendal {

// A sensor's curve as the page draws it: times and both axes, column by column.
struct CurveColumns {
  std::vector<qint64> ms;
  std::vector<double> x;
  std::vector<double> y;
  std::vector<quint64> n;  // the points' own n; empty when thinned, a run's extremes have none
  bool thinned = false;
};

// At most maxPoints points (at least 2): the points themselves when they fit, else for each
// of maxPoints / 2 runs of neighbours the run's lowest and highest value of each axis in the
// order they came, at the run's first and last time, so no peak is lost from the curve.
CurveColumns thinCurve(const std::vector<RecentPoint>& points, std::size_t maxPoints);

}  // namespace varendal
