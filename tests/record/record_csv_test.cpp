#include "record_csv.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace varendal {
namespace {

struct TimeCase {
  std::int64_t ms;
  const char* text;
};

// -1 has to round down into the last second of 1969, giving .999 and not a negative fraction. The
// largest value is the last millisecond that a year of four digits can show.
const TimeCase kTimes[] = {
    {0, "1970-01-01T00:00:00.000Z"},
    {1798106400020, "2026-12-24T10:00:00.020Z"},
    {1798156799999, "2026-12-24T23:59:59.999Z"},
    {1709164800001, "2024-02-29T00:00:00.001Z"},  // leap day
    {-1, "1969-12-31T23:59:59.999Z"},
    {253402300799999, "9999-12-31T23:59:59.999Z"},
};

TEST(RecordCsv, TimesAreIsoUtcWithMillisecondsBothWays) {
  for (const auto& c : kTimes) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatUtcTime(c.ms), c.text);
    EXPECT_EQ(parseUtcTime(c.text), c.ms);
  }
}

// Variations on a good time, so that a parser which skips one of the checks lets at least one of
// them through.
const char* const kBadTimes[] = {
    "",
    "2026-12-24T10:00:00.020",     // no Z
    "2026-12-24T10:00:00Z",        // no milliseconds
    "2026-12-24 10:00:00.020Z",    // blank for T
    "2026-13-24T10:00:00.020Z",    // month
    "2026-02-29T10:00:00.020Z",    // no leap day that year
    "2026-12-24T24:00:00.000Z",    // hour
    "2026-12-24T10:60:00.000Z",    // minute
    "2026-12-24T10:00:60.000Z",    // second
    "2026-12-24T10:00:00.02xZ",    // digit
    "+026-12-24T10:00:00.020Z",    // sign
    "2026-12-24T10:00:00.020Z ",   // trailing blank
    "2026-12-24T10:00:00.020+00",  // offset instead of Z
};

TEST(RecordCsv, OnlyTheExactTimeFormParses) {
  for (const char* text : kBadTimes) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseUtcTime(text));
  }
}

struct FieldCase {
  const char* text;
  const char* field;
};

// A comma, a quote, a line feed or a carriage return calls for quotes, and a quote inside is
// doubled: /dev/"x" becomes "/dev/""x""". Text outside ASCII stays bare.
const FieldCase kFields[] = {
    {"/dev/ttyS0", "/dev/ttyS0"}, {"", ""},
    {"/dev/a,b", "\"/dev/a,b\""}, {"/dev/\"x\"", "\"/dev/\"\"x\"\"\""},
    {"a\nb", "\"a\nb\""},         {"a\rb", "\"a\rb\""},
    {"/dev/串口", "/dev/串口"},
};

TEST(RecordCsv, FieldsAreQuotedOnlyWhenTheyMustBe) {
  for (const auto& c : kFields) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(csvField(c.text), c.field);
  }
}

TEST(RecordCsv, RowHoldsTheColumnsInOrder) {
  // The initialiser runs address, xRaw, yRaw, xCenti, yCenti, check, while the row puts the
  // degrees before the raw values. So 65535 and 0 come after -327.68 and 327.67.
  const Measurement m{7, 65535, 0, -32768, 32767, false};
  EXPECT_EQ(formatRecordRow(1798106400020, "/dev/a,b", m, 12),
            "2026-12-24T10:00:00.020Z,\"/dev/a,b\",7,-327.68,327.67,65535,0,bad,12\n");
  // With -1 hundredth the whole part is 0 and has no sign of its own, so the minus has to be
  // written separately to give -0.01.
  const Measurement small{0, 1, 2, -1, 5, true};
  EXPECT_EQ(formatRecordRow(0, "p", small, 1),
            "1970-01-01T00:00:00.000Z,p,0,-0.01,0.05,1,2,ok,1\n");
}

// The row as it was put together from formatAngle and std::to_string before it was written
// in place: every row must keep its bytes.
std::string composedRow(std::int64_t ms, std::string_view port, const Measurement& m,
                        std::uint64_t n) {
  return formatUtcTime(ms) + ',' + csvField(port) + ',' + std::to_string(m.address) + ',' +
         formatAngle(m.xCenti, ".") + ',' + formatAngle(m.yCenti, ".") + ',' +
         std::to_string(m.xRaw) + ',' + std::to_string(m.yRaw) + (m.checkOk ? ",ok," : ",bad,") +
         std::to_string(n) + '\n';
}

TEST(RecordCsv, RowKeepsTheBytesItWasComposedOf) {
  const Measurement cases[] = {
      {2, 32784, 32752, 100, -250, true},
      {0, 0, 0, 0, 0, false},
      {255, 65535, 65535, -32768, 32767, true},
      {1, -1, 70000, -5, 5, true},
      {9, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
       std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), false},
      {3, 1, 2, -99, 99, true},
      {4, 1, 2, -100, 100, true},
  };
  const std::uint64_t numbers[] = {0, 1, 99, 1000000, std::numeric_limits<std::uint64_t>::max()};
  for (const Measurement& m : cases) {
    for (const std::uint64_t n : numbers) {
      for (const std::string_view port : {"/dev/ttyS0", "/dev/a,b", "COM\"3", ""}) {
        EXPECT_EQ(formatRecordRow(1798106400020, port, m, n),
                  composedRow(1798106400020, port, m, n))
            << port << ' ' << n;
      }
    }
  }
}

struct EventCase {
  RecordEvent kind;
  const char* word;
};

const EventCase kEvents[] = {
    {RecordEvent::Start, "start"},
    {RecordEvent::End, "end"},
    {RecordEvent::Opened, "opened"},
    {RecordEvent::Closed, "closed"},
    {RecordEvent::Lost, "lost"},
    {RecordEvent::Reconnected, "reconnected"},
    {RecordEvent::Command, "command"},
    {RecordEvent::LogFailed, "log_failed"},
    {RecordEvent::RecordFailed, "record_failed"},
    {RecordEvent::RowsLost, "rows_lost"},
    {RecordEvent::Alarm, "alarm"},
    {RecordEvent::Reference, "reference"},
    {RecordEvent::Reload, "reload"},
    {RecordEvent::QueueFailed, "queue_failed"},
    {RecordEvent::BrokerRefused, "broker_refused"},
};

TEST(RecordCsv, EventsCarryTheirWords) {
  for (const auto& c : kEvents) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(eventWord(c.kind), c.word);
    // The detail contains a comma to show that event rows quote it by the same rule as csvField.
    EXPECT_EQ(formatEventRow(0, c.kind, "x,y"),
              std::string("1970-01-01T00:00:00.000Z,") + c.word + ",\"x,y\"\n");
  }
}

// Letters are upper case, and a small code keeps its leading zero.
TEST(RecordCsv, CommandCodesAreTwoHexDigits) {
  EXPECT_EQ(commandDetail(0x01), "01");
  EXPECT_EQ(commandDetail(0xA1), "A1");
  EXPECT_EQ(commandDetail(0xBE), "BE");
  EXPECT_EQ(commandDetail(0x00), "00");
}

}  // namespace
}  // namespace varendal
