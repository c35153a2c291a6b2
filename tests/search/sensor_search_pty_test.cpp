// The search through the real serial binding, polled on a timer as the window does, with the
// virtual sensor at the other end of a pseudo-terminal.
#include <unistd.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "device_identity.h"
#include "device_names.h"
#include "pty_sensor.h"
#include "qt_serial_port.h"
#include "sensor_search.h"
#include "wait_for.h"

namespace varendal {
namespace {

// The sensor is reachable only as number 7 of the port map, and it speaks the second speed in
// search order. The search must therefore get through all of 9600 in silence before it can
// succeed.
TEST(SensorSearchOnPty, FindsTheSensorAt19200BaudAddress37ThroughThePortMap) {
  PtySensor sensor({.address = 37, .baud = 19200});
  ASSERT_TRUE(sensor.start().ok());
  const QString path = QString::fromStdString(sensor.devicePath());
  const QMap<int, QString> portMap{{7, path}};
  const SearchPlan plan(portCandidates({}, portMap),
                        {path, {1200, 2400, 4800, 9600, 19200, 38400}});
  ASSERT_EQ(plan.steps().size(), 6u);

  // The factory refers to portMap, which is declared earlier and so outlives the search.
  SensorSearch search([&] { return std::make_unique<QtSerialPort>(portMap); }, nullptr);
  std::vector<FoundSensor> found;
  std::vector<int> progress;
  int total = 0;
  int finishes = 0;
  // Starts as true so that only a finished(false) signal can satisfy the check below.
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
  // The search gets its time as an argument to poll(), in milliseconds from this clock. The poller
  // is declared after the search and is destroyed first, so no timeout can reach a search that is
  // gone.
  QElapsedTimer clock;
  clock.start();
  QTimer poller;
  poller.setInterval(SensorSearch::kPollIntervalMs);
  QObject::connect(&poller, &QTimer::timeout, [&] { search.poll(clock.elapsed()); });
  poller.start();

  // The silent speed alone takes 257 x 83 ms, about 21.3 s, which is why the wait below allows far
  // more than a usual test would.
  ASSERT_TRUE(search.start(plan));
  // 9600 first: 257 silent slots of 83 ms, then 19200 up to address 37; about 25 s.
  ASSERT_TRUE(waitFor([&] { return finishes > 0; }, 90000));

  EXPECT_FALSE(cancelled);
  // Exactly one find is expected, under the map's number 7.
  const std::vector<FoundSensor> expected{{"7", path, 19200, 37}};
  EXPECT_EQ(found, expected);
  ASSERT_FALSE(progress.empty());
  // Four speeds are left untried after the find, and progress must still end at the total. It may
  // repeat a value but never fall.
  EXPECT_EQ(progress.back(), total);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_FALSE(search.isRunning());
  // The device is free again for the main window.
  QtSerialPort again;
  // The search object still exists here, so opening the device shows that finishing released the
  // port, not the destructor.
  again.setDevicePath(path);
  EXPECT_TRUE(again.open().ok());
}

// What "使用" hands the port box: the name that survives a replug, found and opened as such.
TEST(SensorSearchOnPty, FindsAnAdapterUnderItsByIdName) {
  // With its default settings the sensor answers at 9600 baud and address 2, as the expected
  // result below shows.
  PtySensor sensor;
  ASSERT_TRUE(sensor.start().ok());
  const QString path = QString::fromStdString(sensor.devicePath());
  QTemporaryDir byId;
  ASSERT_TRUE(byId.isValid());
  const QString link = byId.filePath("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
  ASSERT_EQ(::symlink(path.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
  // byIdName() is pointed at the temporary directory, so the test does not depend on which
  // adapters the machine has.
  const auto stableName = [&](const QString& device) { return byIdName(device, byId.path()); };
  // The system list names the device twice, by path and by link. Merged, they leave one candidate,
  // and one speed makes that a single step; the empty device path selects all ports.
  const SearchPlan plan(portCandidates({path, link}, {}, sameDevice, stableName), {{}, {9600}});
  ASSERT_EQ(plan.steps().size(), 1u);

  SensorSearch search([] { return std::make_unique<QtSerialPort>(); }, nullptr);
  std::vector<FoundSensor> found;
  bool finished = false;
  QObject::connect(&search, &SensorSearch::sensorFound,
                   [&](const FoundSensor& s) { found.push_back(s); });
  QObject::connect(&search, &SensorSearch::finished, [&](bool) { finished = true; });
  QElapsedTimer clock;
  clock.start();
  QTimer poller;
  poller.setInterval(SensorSearch::kPollIntervalMs);
  QObject::connect(&poller, &QTimer::timeout, [&] { search.poll(clock.elapsed()); });
  poller.start();

  ASSERT_TRUE(search.start(plan));
  ASSERT_TRUE(waitFor([&] { return finished; }, 90000));
  // The link stands as both the selecting text and the device path, and the port was opened
  // through it without a port map.
  const std::vector<FoundSensor> expected{{link, link, 9600, 2}};
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace varendal
