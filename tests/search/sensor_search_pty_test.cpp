// The search through the real serial binding, polled on a timer as the window does, with the
// virtual sensor at the other end of a pseudo-terminal.
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pty_sensor.h"
#include "qt_serial_port.h"
#include "sensor_search.h"
#include "wait_for.h"

namespace varendal {
namespace {

TEST(SensorSearchOnPty, FindsTheSensorAt19200BaudAddress37ThroughThePortMap) {
  PtySensor sensor({.address = 37, .baud = 19200});
  ASSERT_TRUE(sensor.start().ok());
  const QString path = QString::fromStdString(sensor.devicePath());
  const QMap<int, QString> portMap{{7, path}};
  const SearchPlan plan(portCandidates({}, portMap),
                        {path, {1200, 2400, 4800, 9600, 19200, 38400}});
  ASSERT_EQ(plan.steps().size(), 6u);

  SensorSearch search([&] { return std::make_unique<QtSerialPort>(portMap); }, nullptr);
  std::vector<FoundSensor> found;
  std::vector<int> progress;
  int total = 0;
  int finishes = 0;
  bool cancelled = true;
  QObject::connect(&search, &SensorSearch::sensorFound,
                   [&](const FoundSensor& s) { found.push_back(s); });
  QObject::connect(&search, &SensorSearch::progress, [&](int done, int all) {
    progress.push_back(done);
    total = all;
  });
  QObject::connect(&search, &SensorSearch::finished, [&](bool c) {
    ++finishes;
    cancelled = c;
  });
  QElapsedTimer clock;
  clock.start();
  QTimer poller;
  poller.setInterval(SensorSearch::kPollIntervalMs);
  QObject::connect(&poller, &QTimer::timeout, [&] { search.poll(clock.elapsed()); });
  poller.start();

  ASSERT_TRUE(search.start(plan));
  // 9600 first: 257 silent slots of 83 ms, then 19200 up to address 37; about 25 s.
  ASSERT_TRUE(waitFor([&] { return finishes > 0; }, 90000));

  EXPECT_FALSE(cancelled);
  const std::vector<FoundSensor> expected{{"7", path, 19200, 37}};
  EXPECT_EQ(found, expected);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), total);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_FALSE(search.isRunning());
  // The device is free again for the main window.
  QtSerialPort again;
  again.setDevicePath(path);
  EXPECT_TRUE(again.open().ok());
}

}  // namespace
}  // namespace varendal
