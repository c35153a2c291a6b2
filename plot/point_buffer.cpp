#include "point_buffer.h"

#include <algorithm>

namespace varendal {

static_assert(PointBuffer::kBytesPerPoint == 24, "the README quotes 24 bytes per point");

// At least one slot must exist, since push writes to one even for a requested capacity of 0.
PointBuffer::PointBuffer(std::size_t capacity) : m_points(std::max<std::size_t>(capacity, 1)) {}

PointBuffer PointBuffer::of(std::vector<PlotPoint> points) {
  PointBuffer buffer(0);
  buffer.m_size = points.size();
  buffer.m_pushed = points.size();
  if (!points.empty()) buffer.m_points = std::move(points);
  return buffer;
}

void PointBuffer::push(const PlotPoint& point) {
  PlotPoint kept = point;
  if (m_size > 0) kept.ms = std::max(kept.ms, newest().ms);
  // Wrapped by a comparison, not a division: a replay pushes millions of points at once.
  const std::size_t capacity = m_points.size();
  if (m_size < capacity) {
    std::size_t at = m_start + m_size;
    if (at >= capacity) at -= capacity;
    m_points[at] = kept;
    ++m_size;
  } else {
    m_points[m_start] = kept;
    if (++m_start == capacity) m_start = 0;
  }
  ++m_pushed;
}

const PlotPoint& PointBuffer::at(std::size_t i) const {
  // Both terms stay below the capacity, so one subtraction is enough: capacity 4, start 3, i 2
  // gives 5, slot 1.
  std::size_t index = m_start + i;
  if (index >= m_points.size()) index -= m_points.size();
  return m_points[index];
}

std::size_t PointBuffer::firstAtOrAfter(qint64 ms) const {
  std::size_t low = 0;
  std::size_t high = m_size;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (at(mid).ms < ms) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

}  // namespace varendal
