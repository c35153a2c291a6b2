#pragma once

#include <cstddef>
#include <vector>

#include "plot_point.h"

namespace varendal {

// The kept points, oldest first: a ring of fixed capacity allocated once. When it is full,
// each new point drops the oldest. Appending is O(1) and never allocates.
class PointBuffer {
 public:
  // One hour at the sensor's fastest speed, 50 frames/s.
  static constexpr std::size_t kHourAtFullSpeed = 3600 * 50;
  static constexpr std::size_t kBytesPerPoint = sizeof(PlotPoint);
  static constexpr std::size_t kMemoryBytes = kBytesPerPoint * kHourAtFullSpeed;

  explicit PointBuffer(std::size_t capacity = kHourAtFullSpeed);
  // A full ring of these points, taken without a copy (a replay's, made elsewhere); their
  // times must not decrease.
  static PointBuffer of(std::vector<PlotPoint> points);

  // A point earlier than the newest (the wall clock stepped back) takes the newest's time,
  // so times never decrease and the span can be found by halving.
  void push(const PlotPoint& point);
  // Forgets every point; the storage stays allocated.
  void clear() {
    m_start = 0;
    m_size = 0;
  }

  std::size_t size() const { return m_size; }
  std::size_t capacity() const { return m_points.size(); }
  bool empty() const { return m_size == 0; }
  // 0 is the oldest kept point; i must be below size().
  const PlotPoint& at(std::size_t i) const;
  const PlotPoint& newest() const { return at(m_size - 1); }
  // Every point ever pushed, the dropped ones included.
  quint64 pushedCount() const { return m_pushed; }

  // Index of the first point at or after ms; size() when there is none.
  std::size_t firstAtOrAfter(qint64 ms) const;

 private:
  std::vector<PlotPoint> m_points;
  std::size_t m_start = 0;
  std::size_t m_size = 0;
  quint64 m_pushed = 0;
};

}  // namespace varendal
