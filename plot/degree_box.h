#pragma once

#include <QObject>
#include <optional>

#include "angle_unit.h"

class QDoubleSpinBox;

namespace varendal {

// A box for an angle setting. The setting is kept in degrees as entered; the box shows it in
// the chosen unit, rounded to that unit's decimals, and only an edit by the operator sets it
// again (from the box), so switching units back and forth never moves it.
class DegreeBox : public QObject {
  Q_OBJECT

 public:
  // In degrees; without bounds the box takes what the unit can show (± its limit).
  struct Bounds {
    double min;
    double max;
    double step;
  };

  // decimals picks the unit's decimals the box shows (a reading's or a spread's). The box is
  // made in degrees and owns this object; put box() into a layout.
  DegreeBox(const char* name, double degrees, std::optional<Bounds> bounds,
            int AngleUnitInfo::*decimals);

  QDoubleSpinBox* box() const { return m_box; }
  double degrees() const { return m_degrees; }
  // The setting in the shown unit: converted from the degrees, not rounded as the box shows it.
  double value() const { return fromDegrees(m_degrees, m_unit); }

  void showIn(AngleUnit unit);
  // A figure in the shown unit, taken as if the operator had typed it into the box.
  void enter(double value);

 signals:
  // The operator changed the setting.
  void edited();

 private:
  void takeFromBox();

  QDoubleSpinBox* m_box;
  std::optional<Bounds> m_bounds;
  int AngleUnitInfo::*m_decimals;
  double m_degrees;
  AngleUnit m_unit = AngleUnit::Degree;
};

}  // namespace varendal
