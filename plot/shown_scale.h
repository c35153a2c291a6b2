#pragma once

#include <QString>
#include <optional>

#include "angle_unit.h"
#include "axis_pair.h"
#include "plot_point.h"

namespace varendal {

// How a kept angle becomes a shown figure: the relative zero is taken off in degrees, then
// the difference is converted to the unit. The kept points themselves stay as read.
class ShownScale {
 public:
  ShownScale() = default;
  ShownScale(AngleUnit unit, std::optional<AxisPair> reference)
      : m_unit(unit), m_reference(reference) {}

  AngleUnit unit() const { return m_unit; }
  const std::optional<AxisPair>& reference() const { return m_reference; }

  double x(double degrees) const {
    return fromDegrees(degrees - (m_reference ? m_reference->x : 0.0), m_unit);
  }
  double y(double degrees) const {
    return fromDegrees(degrees - (m_reference ? m_reference->y : 0.0), m_unit);
  }
  AxisPair shown(const AxisPair& degrees) const { return {x(degrees.x), y(degrees.y)}; }
  double x(const PlotPoint& p) const { return x(p.xCenti / 100.0); }
  double y(const PlotPoint& p) const { return y(p.yCenti / 100.0); }
  // An angle of its own (a reference, a tilt, a ring radius): converted, nothing taken off.
  double angle(double degrees) const { return fromDegrees(degrees, m_unit); }

  // A figure in the unit: a single reading's decimals, or fine ones for means and spreads;
  // the numbers alone for a table that names the unit once.
  QString text(double value) const;
  QString fineText(double value) const;
  QString number(double value) const;
  QString fineNumber(double value) const;
  // "X 0.123°  Y -0.045°" with fine decimals.
  QString pairText(const AxisPair& shown) const;
  // The same for angles of their own, given in degrees.
  QString anglesText(const AxisPair& degrees) const {
    return pairText({angle(degrees.x), angle(degrees.y)});
  }

 private:
  AngleUnit m_unit = AngleUnit::Degree;
  std::optional<AxisPair> m_reference;
};

}  // namespace varendal
