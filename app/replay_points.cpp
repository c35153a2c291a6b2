#include "replay_points.h"

#include <algorithm>
#include <array>

namespace varendal {

ReplayPoints::ReplayPoints(std::size_t bound) : m_bound(std::max(bound, kLeastBound)) {}

void ReplayPoints::add(const PlotPoint& point) {
  PlotPoint p = point;
  if (m_points.empty()) {
    m_originMs = p.ms;
  } else {
    p.ms = std::max(p.ms, m_points.back().ms);
  }
  if (m_points.size() >= m_bound) coarsen();
  if (thinned() && (m_points.empty() || bucketOf(p.ms) != bucketOf(m_points.back().ms))) {
    m_lastBucketFrom = m_points.size();
  }
  // The bound at once: untouched storage takes no memory, and the points are never copied
  // as they grow. A bound made smaller gives back what is beyond it.
  if (m_points.capacity() < m_bound) m_points.reserve(m_bound);
  m_points.push_back(p);
  if (thinned() && m_points.size() - m_lastBucketFrom > kPerBucket) {
    m_points.resize(keepExtremes(m_lastBucketFrom, m_points.size()));
  }
}

void ReplayPoints::setBound(std::size_t bound) {
  m_bound = std::max(bound, kLeastBound);
  if (m_points.size() > m_bound) coarsen();
  if (m_points.capacity() > m_bound) m_points.shrink_to_fit();
}

void ReplayPoints::release() { std::vector<PlotPoint>().swap(m_points); }

std::vector<PlotPoint> ReplayPoints::take() {
  std::vector<PlotPoint> out;
  if (thinned()) {
    out.assign(m_points.begin(), m_points.end());
    release();
  } else {
    out.swap(m_points);
  }
  return out;
}

// Wider buckets until half the bound is left, so that the next coarsening is as far off as
// this one was and each point costs a constant share of the work.
void ReplayPoints::coarsen() {
  do {
    if (thinned()) {
      m_bucketMs *= 2;
    } else {
      const qint64 span = m_points.back().ms - m_originMs;
      const auto buckets = static_cast<qint64>(m_bound / (2 * kPerBucket));
      m_bucketMs = span / buckets + 1;
    }
    regroup();
  } while (m_points.size() > m_bound / 2);
}

void ReplayPoints::regroup() {
  std::size_t written = 0;
  std::size_t from = 0;
  while (from < m_points.size()) {
    const qint64 bucket = bucketOf(m_points[from].ms);
    std::size_t to = from + 1;
    while (to < m_points.size() && bucketOf(m_points[to].ms) == bucket) ++to;
    const std::size_t kept = keepExtremes(from, to);
    m_lastBucketFrom = written;
    std::move(m_points.begin() + std::ptrdiff_t(from), m_points.begin() + std::ptrdiff_t(kept),
              m_points.begin() + std::ptrdiff_t(written));
    written += kept - from;
    from = to;
  }
  m_points.resize(written);
}

// Keeps, of the points from..to, the lowest and highest X and Y and the last, in time order,
// at from; returns where they end.
std::size_t ReplayPoints::keepExtremes(std::size_t from, std::size_t to) {
  if (to - from <= kPerBucket) return to;
  std::array<std::size_t, kPerBucket> chosen{from, from, from, from, to - 1};
  for (std::size_t i = from + 1; i < to; ++i) {
    const PlotPoint& p = m_points[i];
    if (p.xCenti < m_points[chosen[0]].xCenti) chosen[0] = i;
    if (p.xCenti > m_points[chosen[1]].xCenti) chosen[1] = i;
    if (p.yCenti < m_points[chosen[2]].yCenti) chosen[2] = i;
    if (p.yCenti > m_points[chosen[3]].yCenti) chosen[3] = i;
  }
  std::sort(chosen.begin(), chosen.end());
  const auto end = std::unique(chosen.begin(), chosen.end());
  std::array<PlotPoint, kPerBucket> kept;
  std::size_t count = 0;
  for (auto it = chosen.begin(); it != end; ++it) kept[count++] = m_points[*it];
  std::copy_n(kept.begin(), count, m_points.begin() + std::ptrdiff_t(from));
  return from + count;
}

}  // namespace varendal
