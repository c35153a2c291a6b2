#include "level_state.h"

#include <cmath>

namespace varendal {

namespace {
// Readings come in steps of 0.01°; this keeps a reading exactly on the ring inside it.
constexpr double kEdgeSlack = 1e-9;
}  // namespace

void LevelState::setBubble(double xDegrees, double yDegrees) {
  m_hasBubble = true;
  m_x = xDegrees;
  m_y = yDegrees;
}

void LevelState::setToleranceRadius(double degrees) {
  if (degrees > 0.0) m_tolerance = degrees;
}

void LevelState::setSteadinessThreshold(double degrees) {
  if (degrees > 0.0) m_threshold = degrees;
}

bool LevelState::inTolerance() const {
  return m_hasBubble && std::hypot(m_x, m_y) <= m_tolerance + kEdgeSlack;
}

bool LevelState::isGreen() const {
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
  if (length > 1.0) p /= length;
  return p;
}

}  // namespace varendal
