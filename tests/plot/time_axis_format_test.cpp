// The time axis never labels two ticks alike: a one-minute replay reads in seconds.
#include "time_axis_format.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>
#include <QTimeZone>

namespace varendal {

namespace {

constexpr int kTicks = 6;

QStringList labels(qint64 fromMs, qint64 spanMs, const QString& format) {
  QStringList texts;
  for (int i = 0; i < kTicks; ++i) {
    const qint64 ms = fromMs + spanMs * i / (kTicks - 1);
    texts << QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(format);
  }
  return texts;
}

TEST(TimeAxisFormat, TicksNeverReadTheSame) {
  // 18:57:03.250 UTC, a time off every round step.
  const qint64 from =
      QDateTime(QDate(2026, 12, 24), QTime(18, 57, 3, 250), QTimeZone::utc()).toMSecsSinceEpoch();
  const struct {
    qint64 spanMs;
    const char* format;
  } cases[] = {
      {40, "HH:mm:ss.zzz"},        {999, "HH:mm:ss.zzz"},
      {10'001, "HH:mm:ss"},        {60'001, "HH:mm:ss"},
      {299'999, "HH:mm:ss"},       {300'000, "HH:mm"},
      {3'600'001, "HH:mm"},        {86'340'000, "HH:mm"},
      {86'340'001, "MM-dd HH:mm"}, {3 * 86'400'000LL, "MM-dd HH:mm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spanMs);
    const QString format = timeAxisFormat(c.spanMs, kTicks);
    EXPECT_EQ(format, QLatin1String(c.format));
    const QStringList texts = labels(from, c.spanMs, format);
    EXPECT_EQ(QSet<QString>(texts.begin(), texts.end()).size(), kTicks)
        << texts.join(u' ').toStdString();
  }
}

}  // namespace
}  // namespace varendal
