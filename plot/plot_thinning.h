#pragma once

#include <QtGlobal>
#include <cstddef>
#include <vector>

#include "point_buffer.h"

namespace varendal {

// One point to draw: its time and one axis's value.
struct ThinPoint {
  qint64 ms = 0;
  qint32 centi = 0;

  friend bool operator==(const ThinPoint&, const ThinPoint&) = default;
};

struct ThinSeries {
  std::vector<ThinPoint> x;
  std::vector<ThinPoint> y;
};

// Cuts the points of a time range down to what the plot's width can show. The range is
// split into equal slices of time, one per pixel column; each slice keeps its lowest and
// its highest value, in time order, so a one-frame spike still shows.
class PlotThinning {
 public:
  // The most points a series can have for this many slices.
  static std::size_t bound(int slices) { return 2 * static_cast<std::size_t>(slices); }

  // The points from fromMs to toMs (both included). When they fit within bound(slices) they
  // are all kept.
  static ThinSeries thin(const PointBuffer& points, qint64 fromMs, qint64 toMs, int slices);
};

}  // namespace varendal
