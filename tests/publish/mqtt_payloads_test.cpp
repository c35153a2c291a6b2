/*
 * Compares the payloads and topics built for the broker with literal text, which pins key order,
 * spelling and number of decimals along with the values. The payload tests share a fixture that
 * puts a German locale in place and restores the former one afterwards. Values held in hundredths
 * go in as integers and must come out with two decimals and a point.
 */
#include "mqtt_payloads.h"

#include <gtest/gtest.h>
#include <QLocale>

#include "mqtt_topics.h"
#include "scoped_locale.h"

namespace varendal {
namespace {

// Under a German locale: the payloads must not take its decimal comma.
class MqttPayloads : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
  void TearDown() override { QLocale::setDefault(m_previous); }
  // A default-constructed QLocale copies the default of that moment. The fixture is constructed
  // before SetUp runs, so this holds the locale to go back to.
  QLocale m_previous;
  ScopedLocale m_c{"de_DE.UTF-8"};  // the C library's too, where the machine has it
};

// The 20 ms must be written as .020, with the leading zero kept.
constexpr std::int64_t kAt = 1798106400020;  // 2026-12-24T10:00:00.020Z

Measurement measurement(std::int32_t xCenti, std::int32_t yCenti, std::int32_t xRaw,
                        std::int32_t yRaw, bool ok) {
  Measurement m;
  m.address = 2;
  m.xCenti = xCenti;
  m.yCenti = yCenti;
  m.xRaw = xRaw;
  m.yRaw = yRaw;
  m.checkOk = ok;
  return m;
}

struct MeasurementCase {
  Measurement m;
  std::int64_t run;
  std::uint64_t n;
  const char* text;
};

// The rows cover a sign that dividing by 100 would lose (-5 is -0.05), a zero with both decimals,
// and the ends of the 16-bit range. The last row has the largest 64-bit run and number, which
// would lose digits if they passed through a double.
const MeasurementCase kMeasurements[] = {
    {measurement(123, -456, 123, -456, true), 1798106399000, 1234,
     R"({"t":"2026-12-24T10:00:00.020Z","run":1798106399000,"n":1234,"x":1.23,"y":-4.56,"xr":123,"yr":-456,"ok":true})"},
    {measurement(-5, 0, 65535, 0, false), 1, 1,
     R"({"t":"2026-12-24T10:00:00.020Z","run":1,"n":1,"x":-0.05,"y":0.00,"xr":65535,"yr":0,"ok":false})"},
    {measurement(32767, -32768, 32784, 32752, true), 9223372036854775807, 18446744073709551615u,
     R"({"t":"2026-12-24T10:00:00.020Z","run":9223372036854775807,"n":18446744073709551615,"x":327.67,"y":-327.68,"xr":32784,"yr":32752,"ok":true})"},
};

TEST_F(MqttPayloads, MeasurementsCarryTheirRunAndNumber) {
  for (const auto& c : kMeasurements) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(measurementPayload(kAt, c.run, c.n, c.m), c.text);
  }
}

TEST_F(MqttPayloads, Alarms) {
  EXPECT_EQ(alarmPayload({2, AlarmKind::X, AlarmState::Raised, -51, kAt}),
            R"({"t":"2026-12-24T10:00:00.020Z","kind":"x","state":"raised","value":-0.51})");
  EXPECT_EQ(alarmPayload({2, AlarmKind::Tilt, AlarmState::Cleared, 39, kAt}),
            R"({"t":"2026-12-24T10:00:00.020Z","kind":"tilt","state":"cleared","value":0.39})");
  EXPECT_EQ(alarmPayload({2, AlarmKind::Y, AlarmState::Raised, 1234, kAt}),
            R"({"t":"2026-12-24T10:00:00.020Z","kind":"y","state":"raised","value":12.34})");
  // The stale value follows the same rule as the angles: 500 is written as 5.00.
  EXPECT_EQ(alarmPayload({2, AlarmKind::Stale, AlarmState::Raised, 500, kAt}),
            R"({"t":"2026-12-24T10:00:00.020Z","kind":"stale","state":"raised","value":5.00})");
}

TEST_F(MqttPayloads, Health) {
  HealthFigures figures;
  figures.frames = 123456;
  figures.blocksDropped = 3;
  figures.bytesDropped = 45;
  // Rounded, not cut off: 49.987 becomes 49.99.
  figures.rate = 49.987;
  figures.reconnects = 1;
  // The queued and dropped figures are passed beside the struct, here 17 and 2.
  EXPECT_EQ(healthPayload(kAt, figures, 17, 2),
            R"({"t":"2026-12-24T10:00:00.020Z","frames":123456,"blocks_dropped":3,)"
            R"("bytes_dropped":45,"rate":49.99,"reconnects":1,"queued":17,"dropped":2})");
}

TEST(MqttTopics, StationAndSensorNamesAsGiven) {
  const MqttTopics topics(QStringLiteral("ridge-7"));
  EXPECT_EQ(topics.status(), "varendal/ridge-7/status");
  EXPECT_EQ(topics.measurement("2"), "varendal/ridge-7/2/measurement");
  EXPECT_EQ(topics.health("1-255"), "varendal/ridge-7/1-255/health");
  EXPECT_EQ(topics.measurement("north_pier"), "varendal/ridge-7/north_pier/measurement");
}

struct AlarmTopicCase {
  AlarmKind kind;
  const char* topic;
};

// The sensor name 2-7 goes into the topic unchanged, and the kind is the last level.
const AlarmTopicCase kAlarmTopics[] = {
    {AlarmKind::X, "varendal/s1/2-7/alarm/x"},
    {AlarmKind::Y, "varendal/s1/2-7/alarm/y"},
    {AlarmKind::Tilt, "varendal/s1/2-7/alarm/tilt"},
    {AlarmKind::Stale, "varendal/s1/2-7/alarm/stale"},
};

TEST(MqttTopics, EachAlarmKindHasItsOwnTopic) {
  const MqttTopics topics(QStringLiteral("s1"));
  for (const auto& c : kAlarmTopics) {
    SCOPED_TRACE(c.topic);
    EXPECT_EQ(topics.alarm("2-7", c.kind), c.topic);
  }
}

}  // namespace
}  // namespace varendal
