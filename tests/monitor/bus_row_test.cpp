#include "bus_row.h"

#include <gtest/gtest.h>

#include <optional>

namespace varendal {
namespace {

struct TurnaroundCase {
  std::optional<std::int64_t> turnaroundUs;
  QLocale::Language language;
  const char* text;
};
// Microseconds turn into milliseconds with one decimal: 12'340 is 12.34 and shows 12.3, 48'960 is
// 48.96 and shows 49.0. An absent turnaround gives an empty text, whereas a measured 0 gives 0.0.
const TurnaroundCase kTurnarounds[] = {
    {std::nullopt, QLocale::C, ""},     {0, QLocale::C, "0.0"},
    {12'340, QLocale::C, "12.3"},       {12'340, QLocale::German, "12,3"},
    {48'960, QLocale::Chinese, "49.0"}, {1'000'000, QLocale::C, "1000.0"},
};

TEST(BusRow, TurnaroundIsShownInMillisecondsWithTheLocalesMark) {
  for (const auto& c : kTurnarounds) {
    SCOPED_TRACE(c.text);
    const AddressStats stats{.address = 3, .turnaroundUs = c.turnaroundUs};
    const BusRow row = busRow(stats, QLocale(c.language));
    EXPECT_EQ(row.turnaround, QString::fromUtf8(c.text));
    EXPECT_EQ(row.address, 3);
  }
}

TEST(BusRow, NumbersAndStateAreTexts) {
  const AddressStats stats{.address = 7,
                           .state = AddressState::NoAnswer,
                           .xText = "1,25",
                           .yText = "-0,50",
                           .pollsUnanswered = 4,
                           .answersPerSecond = 12.24};
  const BusRow row = busRow(stats, QLocale(QLocale::German));
  EXPECT_EQ(row.x, QStringLiteral("1,25"));
  EXPECT_EQ(row.y, QStringLiteral("-0,50"));
  EXPECT_EQ(row.rate, QStringLiteral("12,2"));
  EXPECT_EQ(row.misses, QStringLiteral("4"));
  EXPECT_EQ(row.state, QStringLiteral("无应答"));
  EXPECT_FALSE(row.answering);
  EXPECT_TRUE(row.turnaround.isEmpty());
}

}  // namespace
}  // namespace varendal
