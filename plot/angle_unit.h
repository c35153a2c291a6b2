#pragma once

#include <QString>
#include <array>

namespace varendal {

// The units a tilt can be shown in. The sensor speaks degrees; every other unit is an exact
// function of the angle, not a small-angle approximation.
enum class AngleUnit { Degree, Milliradian, MillimetrePerMetre, Percent, ArcSecond };

struct AngleUnitInfo {
  AngleUnit unit;
  const char* name;     // in the unit picker
  const char* suffix;   // after a shown figure
  const char* csvName;  // in the CSV header
  // Decimals of a single reading (about the sensor's 0.01° step), of a mean or spread, and
  // of a CSV value (enough to give the 0.01° step back).
  int decimals;
  int fineDecimals;
  int csvDecimals;
  // The largest magnitude a setting box takes: beyond the sensor's ±327.68° for the linear
  // units, near the vertical for the slopes.
  double limit;
};

inline constexpr std::array<AngleUnitInfo, 5> kAngleUnits = {{
    {AngleUnit::Degree, "°", "°", "度", 2, 3, 2, 400.0},
    {AngleUnit::Milliradian, "mrad", " mrad", "mrad", 2, 3, 4, 7000.0},
    {AngleUnit::MillimetrePerMetre, "mm/m", " mm/m", "mm/m", 2, 3, 4, 6.0e6},
    {AngleUnit::Percent, "%", "%", "%", 3, 4, 5, 6.0e5},
    {AngleUnit::ArcSecond, "″", "″", "角秒", 0, 1, 1, 1.5e6},
}};

const AngleUnitInfo& angleUnitInfo(AngleUnit unit);

// mrad = 1000·θ in radians, mm/m = 1000·tan θ, % = 100·tan θ, ″ = 3600·θ in degrees. The
// slopes are meant for tilts within ±90°, where tan θ grows with θ.
double fromDegrees(double degrees, AngleUnit unit);
// The inverse; slopes give back angles within ±90°.
double toDegrees(double value, AngleUnit unit);

// The number with the given decimals; one that rounds to zero has no sign.
QString formatNumber(double value, int decimals);
// "0.123 mm/m": the number and the unit's suffix.
QString formatInUnit(double value, AngleUnit unit, int decimals);

}  // namespace varendal
