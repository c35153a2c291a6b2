/*
 * Checks over a table of locales that clockTextsAt turns a moment into the locale's short date and
 * a time of hours and minutes.
 */
#include "clock_texts.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

struct TextsCase {
  QLocale locale;
  QDateTime moment;
  const char* date;
  const char* time;
};

TEST(ClockTexts, MomentGivesTheShortDateAndHoursAndMinutes) {
  // Seconds are dropped, not rounded: 14:05:59 gives 14:05. The hour keeps its leading zero, so
  // 9:07 gives 09:07.
  const TextsCase cases[] = {
      {QLocale(QLocale::German, QLocale::Germany), QDateTime(QDate(2026, 12, 22), QTime(14, 5, 59)),
       "22.12.26", "14:05"},
      {QLocale(QLocale::Chinese, QLocale::China), QDateTime(QDate(2026, 1, 2), QTime(9, 7)),
       "2026/1/2", "09:07"},
      // The 24-hour clock, whatever the locale writes.
      {QLocale(QLocale::English, QLocale::UnitedStates),
       QDateTime(QDate(2026, 12, 22), QTime(23, 30)), "12/22/26", "23:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    const ClockTexts texts = clockTextsAt(c.moment, c.locale);
    EXPECT_EQ(texts.date, QString::fromUtf8(c.date));
    EXPECT_EQ(texts.time, QString::fromUtf8(c.time));
  }
}

}  // namespace
}  // namespace varendal
