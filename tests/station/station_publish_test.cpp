// The broker as a sink of the pipeline, against a fake broker link: each measurement on its
// sensor's topic with the run and the number of its record row, and each sensor's health.
#include "station_publish.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>
#include <vector>

#include "fake_broker_link.h"
#include "fake_record_clock.h"
#include "frames.h"
#include "record_files.h"
#include "record_writer.h"
#include "station_record.h"

namespace varendal {
namespace {

// Builds a frame as a line would deliver it: decoded, with its raw bytes and the time it was read.
// y is the negative of x, so swapped axes would show. With passing false the decoded measurement
// has checkOk false. The fixed-size span requires that the block holds exactly
// kMeasurementFrameSize bytes.
AcceptedFrame accepted(std::uint8_t address, std::int16_t x, std::int64_t ms, bool passing = true) {
  const ByteBlock bytes = measurementFrame(address, x, std::int16_t(-x), passing);
  return {decodeMeasurement(
              std::span<const std::uint8_t, kMeasurementFrameSize>(bytes.data(), bytes.size())),
          bytes, ms};
}

const QDateTime kStart{QDate(2026, 12, 24), QTime(10, 0), QTimeZone::utc()};

// Sends the same frames to the record and the publisher, then reads the record back and looks up
// each published call by its number.
TEST(StationPublish, EachMeasurementCarriesItsSensorTheRunAndTheNumberOfItsRow) {
  QTemporaryDir dir;
  FakeRecordClock clock{kStart};
  RecordWriter writer{dir.filePath(QStringLiteral("record")), QStringLiteral("tf"), clock};
  StationRecord record{writer, clock};
  FakeBrokerLink broker;
  StationPublish publish{broker, {}};
  MeasurementPipeline pipeline{1735000000000};
  pipeline.setRecord(&record);
  const int east = pipeline.addLine({QStringLiteral("east"), QStringLiteral("east-"), {}});
  const int bus = pipeline.addLine(
      {QStringLiteral("bus"), QStringLiteral("bus-"), {{5, QStringLiteral("crane")}}});
  const std::int64_t ms = kStart.toMSecsSinceEpoch();
  // Rows recorded before publishing began use up numbers 1 and 2.
  pipeline.take(east, QStringLiteral("/dev/a"), accepted(2, 1, ms));
  pipeline.take(east, QStringLiteral("/dev/a"), accepted(2, 2, ms + 20));
  pipeline.setPublisher(&publish);
  pipeline.take(east, QStringLiteral("/dev/a"), accepted(2, 3, ms + 40));
  pipeline.take(bus, QStringLiteral("/dev/b"), accepted(5, 4, ms + 45, false));
  pipeline.take(bus, QStringLiteral("/dev/b"), accepted(6, 5, ms + 50));
  pipeline.take(east, QStringLiteral("/dev/a"), accepted(2, 6, ms + 60));
  ASSERT_TRUE(record.finish().ok);

  // Keyed by row number, so a number used twice would leave fewer than the six entries expected.
  std::map<std::uint64_t, RecordRow> rows;
  for (const RecordRow& row : readRecordDirectory(dir.filePath(QStringLiteral("record"))).rows)
    rows[row.n] = row;
  ASSERT_EQ(rows.size(), 6u);
  // Numbers run across both lines in order of arrival. Address 5 has a given name, while address 6
  // falls back to the line's prefix and its address, bus-6.
  const struct {
    const char* sensor;
    std::uint64_t n;
  } expected[] = {{"east-2", 3}, {"crane", 4}, {"bus-6", 5}, {"east-2", 6}};
  ASSERT_EQ(broker.measurements.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const FakeBrokerLink::MeasurementCall& call = broker.measurements[i];
    EXPECT_EQ(call.sensor, QString::fromLatin1(expected[i].sensor));
    EXPECT_EQ(call.run, 1735000000000);
    EXPECT_EQ(call.n, expected[i].n);
    const RecordRow& row = rows.at(call.n);
    EXPECT_EQ(call.measurement, row.measurement);
    EXPECT_EQ(call.ms, row.ms);
  }
  // This is the frame built with passing false: a failed check is published and recorded like the
  // others, with the flag telling it apart.
  EXPECT_FALSE(broker.measurements[1].measurement.checkOk);
}

TEST(StationPublish, HealthTellsEachSensorsFramesAndRateWithItsLinesDropsAndReconnects) {
  FakeBrokerLink broker;
  // As the owners count them: the lines' drops and reconnects, the sensors' frames.
  std::map<QString, HealthFigures> owners;
  owners[QStringLiteral("east-2")] = {
      .frames = 50, .blocksDropped = 3, .bytesDropped = 40, .reconnects = 1};
  owners[QStringLiteral("bus-1")] = {.frames = 20, .blocksDropped = 7};
  StationPublish publish{broker, [&](const StationSensor& s) { return owners[s.name]; }};
  MeasurementPipeline pipeline{1};
  pipeline.setPublisher(&publish);
  pipeline.addLine({QStringLiteral("east"), QStringLiteral("east-"), {}});
  pipeline.addLine({QStringLiteral("bus"), QStringLiteral("bus-"), {}});
  for (int i = 0; i < 50; ++i) pipeline.take(0, QStringLiteral("/dev/a"), accepted(2, 0, 0));
  for (int i = 0; i < 20; ++i) pipeline.take(1, QStringLiteral("/dev/b"), accepted(1, 0, 0));
  publish.sendHealth();
  ASSERT_EQ(broker.health.size(), 2u);
  EXPECT_EQ(broker.health[0].sensor, QStringLiteral("east-2"));
  EXPECT_EQ(broker.health[0].figures.frames, 50u);
  EXPECT_DOUBLE_EQ(broker.health[0].figures.rate, 50.0 / 10.0);
  EXPECT_EQ(broker.health[0].figures.blocksDropped, 3u);
  EXPECT_EQ(broker.health[0].figures.bytesDropped, 40u);
  EXPECT_EQ(broker.health[0].figures.reconnects, 1u);
  EXPECT_EQ(broker.health[1].sensor, QStringLiteral("bus-1"));
  EXPECT_EQ(broker.health[1].figures.frames, 20u);
  EXPECT_EQ(broker.health[1].figures.blocksDropped, 7u);

  // The rate is of the frames since the last health; the count goes on.
  pipeline.take(0, QStringLiteral("/dev/a"), accepted(2, 0, 0));
  owners[QStringLiteral("east-2")].frames = 60;
  owners[QStringLiteral("east-2")].reconnects = 2;
  publish.sendHealth();
  ASSERT_EQ(broker.health.size(), 4u);
  EXPECT_EQ(broker.health[2].figures.frames, 60u);
  EXPECT_DOUBLE_EQ(broker.health[2].figures.rate, 1.0);
  EXPECT_EQ(broker.health[2].figures.reconnects, 2u);
  EXPECT_DOUBLE_EQ(broker.health[3].figures.rate, 0.0);
}

}  // namespace
}  // namespace varendal
