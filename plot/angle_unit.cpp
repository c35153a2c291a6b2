/*
 * Converts tilts between degrees and the shown units and writes them as text. Degrees are the
 * common base, so going from one unit to another takes toDegrees and then fromDegrees. Suffixes
 * and other details come from kAngleUnits, which angleUnitInfo searches by unit.
 */
#include "angle_unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varendal {

namespace {
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
}  // namespace

const AngleUnitInfo& angleUnitInfo(AngleUnit unit) {
  for (const AngleUnitInfo& info : kAngleUnits) {
    if (info.unit == unit) return info;
  }
  // A unit missing from the table is treated as the first entry, degrees.
  return kAngleUnits.front();
}

double fromDegrees(double degrees, AngleUnit unit) {
  switch (unit) {
    case AngleUnit::Degree:
      return degrees;
    case AngleUnit::Milliradian:
      return 1000.0 * degrees * kRadiansPerDegree;
    case AngleUnit::MillimetrePerMetre:
      // 45° gives 1000 here and 100 in percent.
      return 1000.0 * std::tan(degrees * kRadiansPerDegree);
    case AngleUnit::Percent:
      return 100.0 * std::tan(degrees * kRadiansPerDegree);
    case AngleUnit::ArcSecond:
      return 3600.0 * degrees;
  }
  return degrees;
}

double toDegrees(double value, AngleUnit unit) {
  switch (unit) {
    case AngleUnit::Degree:
      return value;
    case AngleUnit::Milliradian:
      return value / 1000.0 / kRadiansPerDegree;
    case AngleUnit::MillimetrePerMetre:
      // atan yields angles within ±90°, so 135° goes out as -1000 mm/m but comes back as -45°.
      return std::atan(value / 1000.0) / kRadiansPerDegree;
    case AngleUnit::Percent:
      return std::atan(value / 100.0) / kRadiansPerDegree;
    case AngleUnit::ArcSecond:
      return value / 3600.0;
  }
  return value;
}

QString formatNumber(double value, int decimals) {
  QString number = QString::number(value, 'f', decimals);
  // Tested on the rounded text: -0.004 with two decimals prints as "-0.00", which then becomes
  // "0.00".
  const bool zero = std::none_of(number.cbegin(), number.cend(),
                                 [](QChar c) { return c.isDigit() && c != QLatin1Char('0'); });
  if (zero && number.startsWith(QLatin1Char('-'))) number.remove(0, 1);
  return number;
}

QString formatInUnit(double value, AngleUnit unit, int decimals) {
  return formatNumber(value, decimals) + QString::fromUtf8(angleUnitInfo(unit).suffix);
}

}  // namespace varendal
