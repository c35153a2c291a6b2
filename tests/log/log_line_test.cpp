/*
 * Checks the two steps that make a log line: recordTextFor turns the counter into a fixed-width
 * column, and formatLogLine joins that column with the angles and the clock texts.
 */
#include "log_line.h"

#include <gtest/gtest.h>

#include <limits>

namespace varendal {
namespace {

struct RecordCase {
  int counter;
  const char* text;
};
// A longer number keeps its first six digits, so 1000000 reads the same as 100000 and the column
// is no longer unique from there on.
const RecordCase kRecords[] = {
    {1, "1     "},       {12, "12    "},      {999999, "999999"},
    {1000000, "100000"}, {1234567, "123456"}, {std::numeric_limits<int>::max(), "214748"},
};

TEST(LogLine, RecordTextIsSixCharactersBlankFilledOrCut) {
  for (const auto& c : kRecords) {
    SCOPED_TRACE(c.counter);
    EXPECT_EQ(recordTextFor(c.counter), QString::fromUtf8(c.text));
  }
}

struct LineCase {
  const char* record;
  const char* x;
  const char* y;
  ClockTexts clock;
  const char* line;
};
// The record text runs straight into the X label; any gap comes from its own padding, so "123456"
// leaves none.
const LineCase kLines[] = {
    {"1     ",
     "1.00",
     "-2.50",
     {"2026/12/22", "14:05"},
     "1     X轴：1.00  Y轴：-2.50  2026/12/22 14:05\r\n"},
    {"123456",
     "-327.68",
     "327.67",
     {"2026-12-22", "00:00"},
     "123456X轴：-327.68  Y轴：327.67  2026-12-22 00:00\r\n"},
    // Before the first tick the clock texts are empty: two blanks, one blank, line end.
    {"1     ", "0.00", "0.00", {"", ""}, "1     X轴：0.00  Y轴：0.00   \r\n"},
};

TEST(LogLine, MeasurementPartThenTimestampPartThenCrLf) {
  for (const auto& c : kLines) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(formatLogLine(QString::fromUtf8(c.record), QString::fromUtf8(c.x),
                            QString::fromUtf8(c.y), c.clock),
              QString::fromUtf8(c.line));
  }
}

}  // namespace
}  // namespace varendal
