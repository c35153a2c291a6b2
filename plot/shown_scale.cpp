/*
 * Turns figures that are already in the scale's unit into text. Nothing here takes off the
 * reference or converts from degrees, so pass what x(), y() or angle() returned.
 */
#include "shown_scale.h"

namespace varendal {

QString ShownScale::text(double value) const {
  return formatInUnit(value, m_unit, angleUnitInfo(m_unit).decimals);
}

QString ShownScale::fineText(double value) const {
  return formatInUnit(value, m_unit, angleUnitInfo(m_unit).fineDecimals);
}

QString ShownScale::number(double value) const {
  return formatNumber(value, angleUnitInfo(m_unit).decimals);
}

QString ShownScale::fineNumber(double value) const {
  return formatNumber(value, angleUnitInfo(m_unit).fineDecimals);
}

QString ShownScale::pairText(const AxisPair& shown) const {
  // Passing both strings to one arg() call fills the markers in a single pass, so text put in for
  // X is not searched for %2.
  return QStringLiteral("X %1  Y %2").arg(fineText(shown.x), fineText(shown.y));
}

}  // namespace varendal
