// The search on real pseudo-terminals with the virtual sensor at the other end.
#include "sensor_search.h"

#include <QSerialPort>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "command_frames.h"
#include "pty_sensor.h"
#include "wait_until.h"

namespace varendal {
namespace {

// Everything the search reports, as the window would see it.
struct Watcher {
  explicit Watcher(SensorSearch& search) {
    QObject::connect(&search, &SensorSearch::progress, [this](int done, int total) {
      progress.push_back(done);
      this->total = total;
    });
    QObject::connect(&search, &SensorSearch::sensorFound, [this](const FoundSensor& s) {
      found.push_back(s);
      if (progressAtFirstFind < 0)
        progressAtFirstFind = progress.size() > 1 ? progress.end()[-2] : 0;
    });
    QObject::connect(&search, &SensorSearch::finished, [this](bool c) {
      ++finishes;
      cancelled = c;
    });
  }
  std::vector<int> progress;
  int total = -1;
  int progressAtFirstFind = -1;  // the slot the search was at when the find came
  std::vector<FoundSensor> found;
  int finishes = 0;
  bool cancelled = false;
};

QString pathOf(const PtySensor& sensor) { return QString::fromStdString(sensor.devicePath()); }

const QList<int> kAllBauds = {1200, 2400, 4800, 9600, 19200, 38400};

TEST(SensorSearch, FindsTheSensorAtItsSpeedAndAddressThroughThePortMap) {
  PtySensor sensor({.address = 37, .baud = 19200});
  ASSERT_TRUE(sensor.start().ok());
  const QString path = pathOf(sensor);
  const SearchPlan plan(portCandidates({}, {{7, path}}), {path, kAllBauds});
  ASSERT_EQ(plan.steps().size(), 6u);

  SensorSearch search(nullptr);
  Watcher watch(search);
  ASSERT_TRUE(search.start(plan));
  // 9600 first: 257 silent slots of 83 ms, then 19200 up to address 37; about 25 s.
  ASSERT_TRUE(waitUntil([&] { return watch.finishes > 0; }, 90000));

  EXPECT_FALSE(watch.cancelled);
  const std::vector<FoundSensor> expected{{"7", path, 19200, 37}};
  EXPECT_EQ(watch.found, expected);
  ASSERT_FALSE(watch.progress.empty());
  EXPECT_EQ(watch.progress.back(), plan.totalSlots());
  EXPECT_TRUE(std::is_sorted(watch.progress.begin(), watch.progress.end()));
  EXPECT_FALSE(search.isRunning());
}

TEST(SensorSearch, SensorInContinuousOutputIsFoundWhileListening) {
  PtySensor sensor({.address = 200, .baud = 9600});
  ASSERT_TRUE(sensor.start().ok());
  const QString path = pathOf(sensor);
  {
    QSerialPort port(path);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite));
    port.setBaudRate(9600);
    const ByteBlock command = buildCommandFrame(200, code::kContinuousOutput);
    port.write(reinterpret_cast<const char*>(command.data()), static_cast<qint64>(command.size()));
    ASSERT_TRUE(waitUntil([&] { return sensor.framesSent() >= 2; }));
  }

  SensorSearch search(nullptr);
  Watcher watch(search);
  ASSERT_TRUE(search.start(SearchPlan(portCandidates({}, {{1, path}}), {path, {9600}})));
  ASSERT_TRUE(waitUntil([&] { return watch.finishes > 0; }));

  ASSERT_EQ(watch.found.size(), 1u);
  EXPECT_EQ(watch.found[0].address, 200);
  // Found in the listening slot, long before the sweep reached address 200.
  EXPECT_EQ(watch.progressAtFirstFind, 0);
}

TEST(SensorSearch, SkipsPortsInUseAndPortsThatFailToOpen) {
  PtySensor busy({.address = 5, .baud = 19200});
  PtySensor free({.address = 9, .baud = 19200});
  ASSERT_TRUE(busy.start().ok());
  ASSERT_TRUE(free.start().ok());
  const QString busyPath = pathOf(busy);
  const QString freePath = pathOf(free);
  const QMap<int, QString> ports{
      {1, busyPath}, {2, QStringLiteral("/dev/varendal-no-such-port")}, {3, freePath}};

  QStringList asked;
  SensorSearch search([&](const QString& device) {
    asked.append(device);
    return device == busyPath;
  });
  Watcher watch(search);
  const SearchPlan plan(portCandidates({}, ports), {{}, {19200}});
  ASSERT_EQ(plan.steps().size(), 3u);
  ASSERT_TRUE(search.start(plan));
  ASSERT_TRUE(waitUntil([&] { return watch.finishes > 0; }));

  const std::vector<FoundSensor> expected{{"3", freePath, 19200, 9}};
  EXPECT_EQ(watch.found, expected);
  EXPECT_TRUE(asked.contains(busyPath));
  EXPECT_EQ(busy.commandsAccepted(), 0u);
  EXPECT_FALSE(busy.peerOpen());
  EXPECT_EQ(watch.progress.back(), plan.totalSlots());
}

TEST(SensorSearch, CancelStopsAtOnceAndReleasesThePort) {
  PtySensor sensor({.address = 37, .baud = 19200});
  ASSERT_TRUE(sensor.start().ok());
  const QString path = pathOf(sensor);
  const SearchPlan plan(portCandidates({}, {{1, path}}), {path, {9600}});  // nothing answers

  SensorSearch search(nullptr);
  Watcher watch(search);
  ASSERT_TRUE(search.start(plan));
  ASSERT_TRUE(waitUntil([&] { return sensor.peerOpen() && watch.progress.back() > 1; }));
  EXPECT_FALSE(search.start(plan));

  search.cancel();
  EXPECT_FALSE(search.isRunning());
  EXPECT_EQ(watch.finishes, 1);
  EXPECT_TRUE(watch.cancelled);
  const std::size_t reports = watch.progress.size();
  runEventsFor(400);
  EXPECT_EQ(watch.progress.size(), reports);

  // The device is free again for the main window.
  QSerialPort port(path);
  EXPECT_TRUE(port.open(QIODevice::ReadWrite));
}

TEST(SensorSearch, VanishedDeviceEndsItsPortOnly) {
  PtySensor sensor({.address = 37, .baud = 19200});
  ASSERT_TRUE(sensor.start().ok());
  const QString path = pathOf(sensor);
  // Two silent speeds: a search that missed the loss would sweep both.
  const SearchPlan plan(portCandidates({}, {{1, path}}), {path, {9600, 38400}});

  SensorSearch search(nullptr);
  Watcher watch(search);
  ASSERT_TRUE(search.start(plan));
  ASSERT_TRUE(waitUntil([&] { return sensor.peerOpen() && watch.progress.back() > 1; }));
  sensor.unplug();
  ASSERT_TRUE(waitUntil([&] { return watch.finishes > 0; }));

  EXPECT_FALSE(watch.cancelled);
  EXPECT_TRUE(watch.found.empty());
  ASSERT_GE(watch.progress.size(), 2u);
  EXPECT_EQ(watch.progress.back(), plan.totalSlots());
  EXPECT_LT(watch.progress.end()[-2], SearchPlan::kSlotsPerStep);
}

}  // namespace
}  // namespace varendal
