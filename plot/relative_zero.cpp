#include "relative_zero.h"

#include "span_statistics.h"

namespace varendal {

std::optional<AxisPair> RelativeZero::lastSecondMean(const PointBuffer& points) {
  const SpanStatistics s = SpanStatistics::of(points, kWindowMs);
  if (s.count == 0) return std::nullopt;
  return AxisPair{s.x.mean, s.y.mean};
}

bool RelativeZero::setKey(const QString& key, bool keep) {
  if (key == m_key && keep == m_keep) return false;
  m_key = key;
  m_keep = keep;
  m_refused.clear();
  const std::optional<AxisPair> kept =
      keep ? m_store.load(key, &m_refused) : std::optional<AxisPair>();
  if (kept == m_reference) return false;
  m_reference = kept;
  return true;
}

bool RelativeZero::set(const AxisPair& reference) {
  m_reference = reference;
  return m_keep && m_store.save(m_key, m_reference);
}

bool RelativeZero::clear() {
  m_reference.reset();
  return m_keep && m_store.save(m_key, m_reference);
}

}  // namespace varendal
