#pragma once

#include <cstddef>
#include <vector>

#include "plot_point.h"

namespace varendal {

// One address's points of a replay, kept within a bound however long the record is. Past
// the bound the record's time is cut into equal buckets from its first point, and each bucket
// keeps its lowest and highest X and Y and its last point, in time order: the plot keeps the
// lowest and highest of each pixel column, so at any width coarser than a bucket it draws
// what it would draw from every point, and the newest point stays the record's last.
class ReplayPoints {
 public:
  static constexpr std::size_t kPerBucket = 5;
  static constexpr std::size_t kLeastBound = 64;

  explicit ReplayPoints(std::size_t bound);

  // A point earlier than the last takes the last's time, as the plot's buffer does.
  void add(const PlotPoint& point);
  // A smaller bound thins what is kept at once.
  void setBound(std::size_t bound);
  // Frees the points once they are handed on.
  void release();
  // Hands the points on and frees them: without a copy while none was thinned away (the
  // storage past them never touched), else copied to their size, so what they held before
  // thinning is given back.
  std::vector<PlotPoint> take();

  const std::vector<PlotPoint>& points() const { return m_points; }
  std::size_t bound() const { return m_bound; }
  bool thinned() const { return m_bucketMs > 0; }
  // The width of a bucket; 0 while every point is kept.
  qint64 bucketMs() const { return m_bucketMs; }
  qint64 originMs() const { return m_originMs; }

 private:
  qint64 bucketOf(qint64 ms) const { return (ms - m_originMs) / m_bucketMs; }
  void coarsen();
  void regroup();
  std::size_t keepExtremes(std::size_t from, std::size_t to);

  std::vector<PlotPoint> m_points;
  std::size_t m_bound;
  qint64 m_originMs = 0;
  qint64 m_bucketMs = 0;
  std::size_t m_lastBucketFrom = 0;  // where the last bucket's points begin
};

}  // namespace varendal
