#include "measurement_pipeline.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "frames.h"

namespace varendal {
namespace {

// A sink that tells a shared list who took each frame, and keeps what it was handed.
class TellingSink : public MeasurementSink {
 public:
  // The list is held by reference and shared between sinks, so it has to outlive them.
  TellingSink(QString name, QStringList& told) : m_name(std::move(name)), m_told(told) {}

  void sensorAdded(const StationSensor& sensor) override { added.push_back(sensor.name); }
  void take(const StationFrame& frame) override {
    m_told << m_name;
    // The copy still points to the pipeline's own sensor, so frames kept here can be followed to
    // it while the pipeline lives.
    frames.push_back(frame);
  }

  std::vector<QString> added;
  std::vector<StationFrame> frames;

 private:
  QString m_name;
  QStringList& m_told;
};

// The span has a fixed size, so measurementFrame must give exactly kMeasurementFrameSize bytes.
AcceptedFrame accepted(std::uint8_t address, std::int16_t x = 0) {
  const ByteBlock bytes = measurementFrame(address, x, 0);
  return {decodeMeasurement(
              std::span<const std::uint8_t, kMeasurementFrameSize>(bytes.data(), bytes.size())),
          bytes, 1000};
}

TEST(MeasurementPipeline, PublisherRecordAlarmsThenObserversWhateverOrderTheyWereSetIn) {
  QStringList told;
  TellingSink record(QStringLiteral("record"), told), publisher(QStringLiteral("publisher"), told),
      alarms(QStringLiteral("alarms"), told), plot(QStringLiteral("plot"), told),
      status(QStringLiteral("status"), told);
  MeasurementPipeline pipeline(1);
  using Step = std::function<void()>;
  std::array<Step, 5> steps = {
      [&] { pipeline.setRecord(&record); }, [&] { pipeline.setPublisher(&publisher); },
      [&] { pipeline.setAlarms(&alarms); }, [&] { pipeline.addObserver(&plot); },
      [&] { pipeline.addObserver(&status); }};
  // Every order of setting them in which the plot is added before the status.
  std::array<int, 5> order = {0, 1, 2, 3, 4};
  int orders = 0;
  do {
    if (std::find(order.begin(), order.end(), 3) > std::find(order.begin(), order.end(), 4))
      continue;
    SCOPED_TRACE(QStringLiteral("%1%2%3%4%5")
                     .arg(order[0])
                     .arg(order[1])
                     .arg(order[2])
                     .arg(order[3])
                     .arg(order[4])
                     .toStdString());
    pipeline.setRecord(nullptr);
    pipeline.setPublisher(nullptr);
    pipeline.setAlarms(nullptr);
    pipeline.removeObserver(&plot);
    pipeline.removeObserver(&status);
    for (const int i : order) steps[std::size_t(i)]();
    const int line = pipeline.addLine({QStringLiteral("l"), QString(), {}});
    told.clear();
    pipeline.take(line, QStringLiteral("/dev/x"), accepted(2));
    // The publisher's hand-over is kept on the disk before the record counts the row.
    EXPECT_EQ(told, (QStringList{"publisher", "record", "alarms", "plot", "status"}));
    ++orders;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(orders, 60);
}

TEST(MeasurementPipeline, EveryFrameOfEveryLineIsNumberedOnceInItsRun) {
  QStringList told;
  TellingSink record(QStringLiteral("record"), told), plot(QStringLiteral("plot"), told);
  MeasurementPipeline pipeline(1735000000000);
  pipeline.setRecord(&record);
  pipeline.addObserver(&plot);
  const int east = pipeline.addLine({QStringLiteral("east"), QStringLiteral("east-"), {}});
  const int west = pipeline.addLine({QStringLiteral("west"), QStringLiteral("west-"), {}});
  const struct {
    int line;
    std::uint8_t address;
  } taken[] = {{east, 2}, {west, 1}, {west, 2}, {east, 2}, {west, 1}};
  std::uint64_t expected = 0;
  for (const auto& t : taken) {
    // Numbers run on across lines and sensors: east's address 2 gets 1 and 4, with the west frames
    // 2 and 3 in between.
    EXPECT_EQ(pipeline.take(t.line, QStringLiteral("/dev/x"), accepted(t.address)), ++expected);
  }
  EXPECT_EQ(pipeline.count(), 5u);
  ASSERT_EQ(record.frames.size(), 5u);
  ASSERT_EQ(plot.frames.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Each sink is handed the same identity: the run and the number in it.
    EXPECT_EQ(record.frames[i].run, 1735000000000);
    EXPECT_EQ(record.frames[i].n, i + 1);
    EXPECT_EQ(plot.frames[i].n, i + 1);
    // Compares the pointers: both sinks are given the same sensor, not equal copies.
    EXPECT_EQ(record.frames[i].sensor, plot.frames[i].sensor);
    EXPECT_EQ(record.frames[i].sensor->line, taken[i].line);
    EXPECT_EQ(record.frames[i].sensor->address, taken[i].address);
    EXPECT_EQ(record.frames[i].frame.measurement.address, taken[i].address);
  }
  EXPECT_EQ(record.frames[0].sensor->name, QStringLiteral("east-2"));
  // Address 2 on two lines is two sensors, told apart by the line's prefix.
  EXPECT_EQ(record.frames[2].sensor->name, QStringLiteral("west-2"));

  // Another run numbers from 1 again: (run, n) names a measurement, n alone does not.
  MeasurementPipeline next(1735000060000);
  TellingSink nextRecord(QStringLiteral("record"), told);
  next.setRecord(&nextRecord);
  next.addLine({QStringLiteral("east"), QString(), {}});
  EXPECT_EQ(next.take(0, QStringLiteral("/dev/x"), accepted(2)), 1u);
  EXPECT_EQ(nextRecord.frames.at(0).run, 1735000060000);
}

TEST(MeasurementPipeline, SensorsAreToldOnceAndALateObserverLearnsTheKnownOnes) {
  QStringList told;
  TellingSink record(QStringLiteral("record"), told), early(QStringLiteral("early"), told),
      late(QStringLiteral("late"), told);
  MeasurementPipeline pipeline(1);
  pipeline.setRecord(&record);
  pipeline.addObserver(&early);
  const int line = pipeline.addLine({QStringLiteral("bus"), QStringLiteral("bus-"), {}});
  pipeline.declare(line, 4);
  pipeline.take(line, QStringLiteral("/dev/x"), accepted(4));
  pipeline.take(line, QStringLiteral("/dev/x"), accepted(1));
  pipeline.declare(line, 1);
  // Each sensor is announced once, whichever came first: 4 was declared before its frame, 1 came
  // by a frame before it was declared.
  EXPECT_EQ(record.added, (std::vector<QString>{"bus-4", "bus-1"}));
  EXPECT_EQ(early.added, record.added);

  pipeline.addObserver(&late);
  // The known sensors are told at once in the order they became known, but earlier frames are not
  // repeated.
  EXPECT_EQ(late.added, (std::vector<QString>{"bus-4", "bus-1"}));
  EXPECT_TRUE(late.frames.empty());
  pipeline.take(line, QStringLiteral("/dev/x"), accepted(9));
  EXPECT_EQ(late.added, (std::vector<QString>{"bus-4", "bus-1", "bus-9"}));
  ASSERT_EQ(late.frames.size(), 1u);
  // This is the third frame taken; declaring a sensor uses up no number.
  EXPECT_EQ(late.frames[0].n, 3u);

  // Removed, an observer hears nothing more; the others go on.
  pipeline.removeObserver(&early);
  pipeline.take(line, QStringLiteral("/dev/x"), accepted(9));
  // Four frames were taken in all: the early observer left after three, the late one came for the
  // last two, and the record has all four.
  EXPECT_EQ(early.frames.size(), 3u);
  EXPECT_EQ(late.frames.size(), 2u);
  EXPECT_EQ(record.frames.size(), 4u);
}

}  // namespace
}  // namespace varendal
