#include "time_axis_format.h"

namespace varendal {

namespace {

constexpr qint64 kSecondMs = 1000;
constexpr qint64 kMinuteMs = 60 * kSecondMs;
constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;

}  // namespace

QString timeAxisFormat(qint64 spanMs, int tickCount) {
  // Ticks a step apart differ in the last field shown when that field's unit is no longer
  // than the step.
  const qint64 stepMs = spanMs / qMax(1, tickCount - 1);
  if (stepMs < kSecondMs) return QStringLiteral("HH:mm:ss.zzz");
  if (stepMs < kMinuteMs) return QStringLiteral("HH:mm:ss");
  // Past 23 h 59 min the clock comes round: the last tick could read as the first.
  if (spanMs <= kDayMs - kMinuteMs) return QStringLiteral("HH:mm");
  return QStringLiteral("MM-dd HH:mm");
}

}  // namespace varendal
