// The alarms as a sink of the pipeline, against a fake broker link: every change goes to the
// broker's retained topic of its kind and into the record's events.
#include "station_alarms.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <vector>

#include "fake_broker_link.h"
#include "fake_record_clock.h"
#include "frames.h"
#include "record_files.h"
#include "record_writer.h"
#include "station_record.h"

namespace varendal {
namespace {

AlarmThresholds xLimit(std::int32_t centi, std::int32_t hysteresis, std::int64_t staleMs = 5000) {
  AlarmThresholds limits;
  limits.xCenti = centi;
  limits.hysteresisCenti = hysteresis;
  limits.staleMs = staleMs;
  return limits;
}

class StationAlarmsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_record.begin(QStringLiteral("test run"));
  }

  // The alarms set on the pipeline, with these limits on the first line.
  void makeAlarms(const AlarmThresholds& limits, int lines = 1) {
    for (int i = 0; i < lines; ++i) {
      const QString name = QStringLiteral("l%1").arg(i);
      m_pipeline.addLine({name, lines > 1 ? name + QStringLiteral("-") : QString(), {}});
    }
    m_alarms = std::make_unique<StationAlarms>(m_pipeline, &m_broker, &m_record,
                                               [this] { return m_nowMs; });
    m_alarms->setThresholds(0, limits);
    m_pipeline.setRecord(&m_record);
    m_pipeline.setAlarms(m_alarms.get());
  }

  // A frame of the line's sensor at address 2, read now; 20 ms pass.
  void take(std::int16_t x, int line = 0) {
    const ByteBlock bytes = measurementFrame(2, x, 0);
    m_pipeline.take(line, QStringLiteral("/dev/ttyUSB0"),
                    {decodeMeasurement(std::span<const std::uint8_t, kMeasurementFrameSize>(
                         bytes.data(), bytes.size())),
                     bytes, m_nowMs});
    m_nowMs += 20;
  }

  std::vector<QString> alarmDetails() {
    m_record.finish();
    std::vector<QString> details;
    for (const auto& e : readRecordDirectory(m_dir.filePath(QStringLiteral("record"))).events)
      if (e.word == QLatin1String("alarm")) details.push_back(e.detail);
    return details;
  }

  // The broker's alarm calls as "sensor kind state value", or "sensor kind gone".
  std::vector<QString> published() const {
    std::vector<QString> calls;
    for (const FakeBrokerLink::AlarmCall& call : m_broker.alarms) {
      const QString kind = QString::fromLatin1(alarmKindWord(call.event.kind));
      calls.push_back(call.cleared ? QStringLiteral("%1 %2 gone").arg(call.sensor, kind)
                                   : QStringLiteral("%1 %2 %3 %4")
                                         .arg(call.sensor, kind,
                                              QString::fromLatin1(alarmStateWord(call.event.state)))
                                         .arg(call.event.valueCenti));
    }
    return calls;
  }

  QTemporaryDir m_dir;
  std::int64_t m_nowMs =
      QDateTime(QDate(2026, 12, 24), QTime(10, 0), QTimeZone::utc()).toMSecsSinceEpoch();
  FakeRecordClock m_recordClock{QDateTime::fromMSecsSinceEpoch(m_nowMs, QTimeZone::utc())};
  RecordWriter m_writer{m_dir.filePath(QStringLiteral("record")), QStringLiteral("tf"),
                        m_recordClock};
  StationRecord m_record{m_writer, m_recordClock};
  FakeBrokerLink m_broker;
  MeasurementPipeline m_pipeline{1};
  std::unique_ptr<StationAlarms> m_alarms;
};

TEST_F(StationAlarmsTest, AlarmsRaisedAndClearedAreRecordedPublishedAndShown) {
  makeAlarms(xLimit(50, 5, 1000));
  // Known ahead of its frames, as a line declares its addresses: its present state goes out,
  // and the topics of kinds not watched are cleared.
  m_pipeline.declare(0, 2);
  EXPECT_EQ(published(), (std::vector<QString>{"2 x cleared 0", "2 y gone", "2 tilt gone",
                                               "2 stale cleared 0"}));
  m_broker.alarms.clear();
  m_alarms->setOutputAsked(0, {2}, true);

  take(40);
  EXPECT_EQ(m_alarms->windowText(), QString());
  take(60);
  EXPECT_EQ(m_alarms->windowText(), QStringLiteral("超限"));
  EXPECT_EQ(m_alarms->raised(0), (std::array<bool, 4>{true, false, false, false}));
  take(47);  // within the hysteresis: still raised
  EXPECT_EQ(m_alarms->windowText(), QStringLiteral("超限"));
  take(44);
  EXPECT_EQ(m_alarms->windowText(), QString());
  m_nowMs += 1500;
  m_alarms->lookForStale();
  EXPECT_EQ(m_alarms->windowText(), QStringLiteral("无数据"));
  take(0);
  EXPECT_EQ(m_alarms->windowText(), QString());

  EXPECT_EQ(published(), (std::vector<QString>{"2 x raised 60", "2 x cleared 44",
                                               "2 stale raised 152", "2 stale cleared 152"}));
  EXPECT_EQ(alarmDetails(),
            (std::vector<QString>{"address 2 x raised 0.60", "address 2 x cleared 0.44",
                                  "address 2 stale raised 1.52", "address 2 stale cleared 1.52"}));
}

TEST_F(StationAlarmsTest, LimitsHoldAgainstTheAngleLessTheRelativeZero) {
  makeAlarms(xLimit(50, 5));
  m_alarms->setReference(0, AxisPair{1.00, 0.0});
  EXPECT_EQ(m_alarms->reference(0), std::optional(AxisPair{1.00, 0.0}));

  take(140);
  EXPECT_EQ(m_alarms->windowText(), QString());
  take(160);
  EXPECT_EQ(m_alarms->windowText(), QStringLiteral("超限"));
  take(100);
  EXPECT_EQ(m_alarms->windowText(), QString());
  m_alarms->setReference(0, std::nullopt);
  take(140);
  EXPECT_EQ(m_alarms->windowText(), QStringLiteral("超限"));

  EXPECT_EQ(alarmDetails(),
            (std::vector<QString>{"address 2 x raised 0.60", "address 2 x cleared 0.00",
                                  "address 2 x raised 1.40"}));
}

TEST_F(StationAlarmsTest, EachLineHasItsOwnLimitsAndSensorsGoByTheirNames) {
  makeAlarms(xLimit(50, 5, 1000), 2);
  take(60, 1);  // the second line watches no axis
  EXPECT_EQ(m_alarms->windowText(), QString());
  take(60, 0);
  EXPECT_EQ(m_alarms->windowText(), QStringLiteral("超限"));
  // Silent for long, but no output was asked: no stale alarm.
  m_nowMs += 60000;
  m_alarms->lookForStale();
  ASSERT_EQ(m_pipeline.sensors().at(0).name, QStringLiteral("l1-2"));
  EXPECT_EQ(m_alarms->raised(0), (std::array<bool, 4>{}));
  EXPECT_EQ(m_alarms->raised(1), (std::array<bool, 4>{true, false, false, false}));

  const std::vector<QString> calls = published();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), QStringLiteral("l0-2 x raised 60")), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), QStringLiteral("l1-2 x gone")), 1);
  EXPECT_EQ(alarmDetails(), (std::vector<QString>{"sensor l0-2 address 2 x raised 0.60"}));
}

}  // namespace
}  // namespace varendal

namespace varendal {
namespace {

TEST_F(StationAlarmsTest, NewLimitsOfARunningLineClearWhatWasRaisedAndHoldFromThen) {
  makeAlarms(xLimit(50, 5));
  take(60);  // raised under 0.50
  m_alarms->changeThresholds(0, xLimit(100, 5));
  EXPECT_EQ(m_alarms->raised(0)[0], false) << "nothing raised survives the change";
  take(60);   // below the new limit
  take(120);  // past it
  m_alarms->changeThresholds(0, AlarmThresholds{});
  EXPECT_EQ(m_alarms->watched(0)[0], false);
  EXPECT_EQ(alarmDetails(),
            (std::vector<QString>{"address 2 x raised 0.60", "address 2 x cleared 0.00",
                                  "address 2 x raised 1.20", "address 2 x cleared 0.00"}));
}

}  // namespace
}  // namespace varendal
