/*
 * Judges a tilt against a tolerance ring and a steadiness limit, and scales it for drawing as a
 * bubble.
 */
#include "level_state.h"

#include <cmath>

namespace varendal {

namespace {
// Readings come in steps of 0.01°; this keeps a reading exactly on the ring inside it.
constexpr double kEdgeSlack = 1e-9;
}  // namespace

void LevelState::setBubble(double x, double y) {
  m_hasBubble = true;
  m_x = x;
  m_y = y;
}

void LevelState::setToleranceRadius(double radius) {
  // Zero, negative and NaN radii are ignored, and the former radius stays.
  if (radius > 0.0) m_tolerance = radius;
}

void LevelState::setSteadinessThreshold(double spread) {
  if (spread > 0.0) m_threshold = spread;
}

bool LevelState::inTolerance() const {
  return m_hasBubble && std::hypot(m_x, m_y) <= m_tolerance + kEdgeSlack;
}

bool LevelState::isGreen() const {
  // A missing steadiness is not green, so verdict then says Unsteady inside the ring.
  return inTolerance() && m_steadiness.has_value() && *m_steadiness < m_threshold;
}

LevelVerdict LevelState::verdict() const {
  if (!m_hasBubble) return LevelVerdict::NoData;
  if (!inTolerance()) return LevelVerdict::Outside;
  return isGreen() ? LevelVerdict::Steady : LevelVerdict::Unsteady;
}

QPointF LevelState::bubbleFraction() const {
  if (!m_hasBubble) return {};
  const double rim = m_tolerance * kRimInRings;
  QPointF p(m_x / rim, m_y / rim);
  const double length = std::hypot(p.x(), p.y());
  // A longer vector is cut to length 1 in its own direction: (3, 4) becomes (0.6, 0.8).
  if (length > 1.0) p /= length;
  return p;
}

}  // namespace varendal
