// The sinks as the window and the station both have them: a line's events go to the record
// and its asked output to the alarms, and a line may go before the sinks do.
#include "station_sinks.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <new>

#include "fake_broker_link.h"
#include "record_files.h"
#include "station_alarms.h"
#include "wait_for.h"

namespace varendal {
namespace {

// A line that only tells what the test makes it tell.
class ToldLine : public StationLine {
 public:
  ToldLine(int index, MeasurementPipeline& pipeline)
      : StationLine(index, QStringLiteral("told"), QStringLiteral("/dev/told"), pipeline) {}
  void start() override {}
  void stop() override {}
  LineReport figures() const override { return {}; }
  std::vector<std::uint8_t> askedAddresses() const override { return {2}; }
  QString statusText() const override { return QString(); }
};

TEST(StationSinks, ALinesEventsAreRecordedAndItsAskedOutputWatched) {
  QTemporaryDir dir;
  MeasurementPipeline pipeline(1);
  const int index = pipeline.addLine({QStringLiteral("told"), QString(), {}});
  StationSinks sinks(pipeline);
  ASSERT_EQ(sinks.startRecord(dir.path(), QStringLiteral("t"), qint64(1) << 20,
                              QStringLiteral("test run")),
            std::nullopt);
  AlarmThresholds limits;
  limits.staleMs = 1;
  sinks.startAlarms({limits});
  ToldLine line(index, pipeline);
  sinks.attach(line);
  pipeline.declare(index, 2);
  emit line.event(RecordEvent::Opened, QStringLiteral("/dev/told"));
  emit line.askingChanged(true);
  ASSERT_TRUE(sinks.alarms());
  // Asked and silent past its limit: stale.
  ASSERT_TRUE(waitFor([&] {
    sinks.alarms()->lookForStale();
    return sinks.alarms()->windowText() == QStringLiteral("无数据");
  }));
  emit line.askingChanged(false);
  EXPECT_EQ(sinks.alarms()->windowText(), QString());
  sinks.finish();
  EXPECT_EQ(readRecordDirectory(dir.path()).words(),
            (std::vector<QString>{"start", "opened", "alarm", "alarm", "end"}));
}

TEST(StationSinks, WhatTheBrokersQueueTellsGoesToStderrAndTheEvents) {
  QTemporaryDir dir;
  MeasurementPipeline pipeline(1);
  StationSinks sinks(pipeline);
  QStringList said;
  QObject::connect(&sinks, &StationSinks::said, [&said](const QString& text) { said << text; });
  ASSERT_EQ(sinks.startRecord(dir.path(), QStringLiteral("t"), qint64(1) << 20,
                              QStringLiteral("test run")),
            std::nullopt);
  FakeBrokerLink* fake = nullptr;
  ASSERT_EQ(sinks.startBroker({},
                              [&fake](const PublisherOptions&, QString&) {
                                auto link = std::make_unique<FakeBrokerLink>();
                                fake = link.get();
                                return link;
                              }),
            std::nullopt);
  const QString full = QStringLiteral("queue file \"q\": No space left on device");
  fake->notices << full;
  ASSERT_TRUE(waitFor([&] { return said.contains(QStringLiteral("mqtt: ") + full); }));
  sinks.finish();
  EXPECT_EQ(readRecordDirectory(dir.path()).words(),
            (std::vector<QString>{"start", "queue_failed", "end"}));
}

TEST(StationSinks, ALineGoneBeforeTheSinksIsForgotten) {
  QTemporaryDir dir;
  MeasurementPipeline pipeline(1);
  const int index = pipeline.addLine({QStringLiteral("told"), QString(), {}});
  StationSinks sinks(pipeline);
  ASSERT_EQ(sinks.startRecord(dir.path(), QStringLiteral("t"), qint64(1) << 20,
                              QStringLiteral("test run")),
            std::nullopt);
  sinks.startAlarms({AlarmThresholds{}});
  // The line in storage of the test's own, spoiled once it is gone, so that any use of it
  // after its end is a crash rather than luck.
  alignas(ToldLine) unsigned char storage[sizeof(ToldLine)];
  auto* line = new (storage) ToldLine(index, pipeline);
  sinks.attach(*line);
  emit line->event(RecordEvent::Closed, QStringLiteral("/dev/told"));
  line->~ToldLine();
  std::memset(storage, 0xA5, sizeof storage);
  sinks.finish();
  EXPECT_EQ(readRecordDirectory(dir.path()).words(),
            (std::vector<QString>{"start", "closed", "end"}));
}

}  // namespace
}  // namespace varendal
