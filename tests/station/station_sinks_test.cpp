// The sinks as the window and the station both have them: a line's events go to the record
// and its asked output to the alarms, and a line may go before the sinks do.
#include "station_sinks.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <new>

#include "fake_broker_link.h"
#include "record_files.h"
#include "reference_store.h"
#include "station_alarms.h"
#include "station_record.h"
#include "wait_for.h"

namespace varendal {
namespace {

// A line that only tells what the test makes it tell.
class ToldLine : public StationLine {
 public:
  ToldLine(int index, MeasurementPipeline& pipeline)
      : StationLine(index, QStringLiteral("told"), QStringLiteral("/dev/told"), pipeline) {}
  LineFigures figures() const override { return {}; }
  SensorFigures sensorFigures(std::uint8_t) const override { return {}; }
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

// A line of given addresses that tells its device opened when the test says.
class AddressedLine : public ToldLine {
 public:
  AddressedLine(int index, MeasurementPipeline& pipeline, std::vector<std::uint8_t> addresses)
      : ToldLine(index, pipeline), m_addresses(std::move(addresses)) {}
  std::vector<std::uint8_t> askedAddresses() const override { return m_addresses; }

 private:
  std::vector<std::uint8_t> m_addresses;
};

TEST(StationSinks, TheAlarmsTakeTheZeroKeptForTheLinesOneSensorByItsKey) {
  QTemporaryDir dir;
  const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
  const AxisPair kept{0.5, -0.25};
  ReferenceStore store(ReferenceStore::defaultFile());
  ASSERT_TRUE(store.save(QStringLiteral("key /dev/told 2"), kept));
  ASSERT_TRUE(store.save(QStringLiteral("/dev/told"), AxisPair{9.0, 9.0}));
  const struct {
    const char* name;
    std::vector<std::uint8_t> addresses;
    bool keyed;
    std::optional<AxisPair> reference;
  } cases[] = {
      {"the one sensor's key", {2}, true, kept},
      {"another address", {3}, true, std::nullopt},
      {"a line of several sensors", {2, 3}, true, std::nullopt},
      {"no key: never the path's entry", {2}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MeasurementPipeline pipeline(1);
    const int index = pipeline.addLine({QStringLiteral("told"), QString(), {}});
    StationSinks sinks(pipeline);
    if (c.keyed) {
      sinks.setZeroKey([](const QString& device, std::uint8_t address) {
        return QStringLiteral("key %1 %2").arg(device).arg(address);
      });
    }
    sinks.startAlarms({AlarmThresholds{}});
    AddressedLine line(index, pipeline, c.addresses);
    sinks.attach(line);
    emit line.opened(QStringLiteral("/dev/told"));
    EXPECT_EQ(sinks.alarms()->reference(index), c.reference);
  }
  if (configHome.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", configHome);
}

TEST(StationSinks, ARecordThatCannotOpenAtTheStartBeginsWithItsStartEventOnceItCan) {
  QTemporaryDir dir;
  const QString folder = dir.filePath(QStringLiteral("record"));
  // A file stands where the folder should be made.
  QFile blocker(folder);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  MeasurementPipeline pipeline(1);
  StationSinks sinks(pipeline);
  const auto failed = sinks.startRecord(folder, QStringLiteral("t"), qint64(1) << 20,
                                        QStringLiteral("test run"), false);
  ASSERT_TRUE(failed.has_value());
  EXPECT_TRUE(failed->contains(folder)) << failed->toStdString();
  ASSERT_TRUE(sinks.record());
  EXPECT_TRUE(sinks.record()->startPending());

  ASSERT_TRUE(QFile::remove(folder));
  // The record's own tick tries again, with no frame or event to carry it.
  ASSERT_TRUE(waitFor([&] { return !sinks.record()->startPending(); }));
  sinks.record()->writeEvent(RecordEvent::Opened, QStringLiteral("/dev/told"));
  sinks.finish();
  const RecordFiles files = readRecordDirectory(folder);
  ASSERT_GE(files.find(QStringLiteral("start")), 0);
  EXPECT_EQ(files.count(QStringLiteral("start")), 1);
  EXPECT_EQ(files.events[std::size_t(files.find(QStringLiteral("start")))].detail,
            QStringLiteral("test run"));
  EXPECT_LT(files.find(QStringLiteral("start")), files.find(QStringLiteral("opened")));
  EXPECT_EQ(files.words().back(), QStringLiteral("end"));
}

}  // namespace
}  // namespace varendal
