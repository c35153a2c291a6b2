/*
 * Keeps an angle setting in degrees while a spin box shows it in a changeable unit. m_degrees is
 * the master: showIn writes it to the box, and takeFromBox reads it back after an edit. Both
 * convert by m_unit, which must name the unit the box shows.
 */
#include "degree_box.h"

#include <QDoubleSpinBox>
#include <QSignalBlocker>

namespace varendal {

DegreeBox::DegreeBox(const char* name, double degrees, std::optional<Bounds> bounds,
                     int AngleUnitInfo::*decimals)
    : m_box(new QDoubleSpinBox), m_bounds(bounds), m_decimals(decimals), m_degrees(degrees) {
  // The box is the parent, so deleting it deletes this object too.
  setParent(m_box);
  m_box->setObjectName(QString::fromLatin1(name));
  showIn(AngleUnit::Degree);
  // Only the operator's edits get through: showIn and enter change the box quietly.
  connect(m_box, &QDoubleSpinBox::valueChanged, this, [this] {
    takeFromBox();
    emit edited();
  });
}

void DegreeBox::showIn(AngleUnit unit) {
  // Otherwise a rounded or bounded figure would return through valueChanged and overwrite the kept
  // degrees.
  const QSignalBlocker quiet(m_box);
  m_unit = unit;
  const AngleUnitInfo& info = angleUnitInfo(unit);
  // Decimals come first because the spin box rounds its range and value to them.
  m_box->setDecimals(info.*m_decimals);
  if (m_bounds) {
    m_box->setRange(fromDegrees(m_bounds->min, unit), fromDegrees(m_bounds->max, unit));
    m_box->setSingleStep(fromDegrees(m_bounds->step, unit));
  } else {
    m_box->setRange(-info.limit, info.limit);
    m_box->setSingleStep(fromDegrees(0.1, unit));
  }
  m_box->setSuffix(QString::fromUtf8(info.suffix));
  m_box->setValue(value());
}

void DegreeBox::enter(double value) {
  {
    // Blocked so that edited goes out exactly once, even when the figure equals the one shown.
    const QSignalBlocker quiet(m_box);
    m_box->setValue(value);
  }
  // As shown: the box may have rounded or bounded the figure.
  takeFromBox();
  emit edited();
}

void DegreeBox::takeFromBox() { m_degrees = toDegrees(m_box->value(), m_unit); }

}  // namespace varendal
