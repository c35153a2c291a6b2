// The bus window's logic on fake serial lines with scripted sensors, in simulated time.
#include "bus_monitor.h"
#include "bus_row.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "bus_timing.h"
#include "fake_clock.h"
#include "fake_serial_lines.h"
#include "measurement_frame.h"
#include "scripted_bus.h"

namespace varendal {
namespace {

const QString kPath = QStringLiteral("/dev/ttyBUS0");
// Well under the time of one byte: ten bits take about 1042 µs at 9600 baud and about 260 µs at
// 38400.
constexpr std::int64_t kStepUs = 100;
constexpr std::int64_t kSecondUs = 1'000'000;

class BusMonitorTest : public ::testing::Test {
 protected:
  BusMonitorTest() {
    lines.addDevice(kPath);
    QObject::connect(&monitor, &BusMonitor::frameCredited,
                     [this](const QString& device, const AcceptedFrame& f) {
                       if (f.measurement.address == 2) twos.push_back(f);
                       devices.push_back(device);
                       last[f.measurement.address] = f;
                       ++credited[f.measurement.address];
                     });
    QObject::connect(&monitor, &BusMonitor::runningChanged,
                     [this](bool running) { runningChanges.push_back(running); });
  }

  // Starts on kPath with the sensors behind the port that the monitor opened.
  bool start(const QString& list, int baud = 9600) {
    // The old bus was built on the previous run's port, so it goes before the monitor starts anew.
    bus.reset();
    if (!monitor.start(kPath, QString::number(baud), list)) return false;
    // Only reached after a successful start, since the open port is dereferenced here.
    bus = std::make_unique<ScriptedBus>(*lines.openPort(kPath), std::uint32_t(baud));
    return true;
  }
  void step() {
    // The sensors go first, so that bytes due at this moment are there when the monitor polls.
    // Once the port is closed they stand still.
    if (bus && lines.openPort(kPath)) bus->advanceTo(now);
    monitor.poll(now);
    // Simulated time is in µs and the clock in ms, so the clock moves on every tenth step.
    if (now % 1000 == 0) clock.advanceMs(1);
  }
  void runFor(std::int64_t us) {
    // The end is fixed on entry and now is never set back, so calls in a row continue one
    // timeline.
    for (const std::int64_t end = now + us; now < end; now += kStepUs) step();
  }
  template <typename Condition>
  bool runUntil(Condition done, std::int64_t limitUs = 60 * kSecondUs) {
    // The condition is asked after each step, so a test sees the state at the very step where it
    // first holds.
    for (const std::int64_t end = now + limitUs; now <= end; now += kStepUs) {
      step();
      if (done()) return true;
    }
    return false;
  }
  // The rate is a text in the system locale, so it has to be read back with the same locale.
  static double rate(const BusRow& r) { return QLocale::system().toDouble(r.rate); }
  BusRow row(std::uint8_t address) const {
    for (const BusRow& r : busRows(monitor.stats()))
      if (r.address == address) return r;
    // Reports the missing address and returns an empty row, so the test goes on instead of
    // stopping here.
    ADD_FAILURE() << "no row for " << int(address);
    return {};
  }

  FakeSerialLines lines;  // outlives the monitor's port
  FakeClock clock;
  BusMonitor monitor{[this] { return lines.makePort(); }, [this] { return clock.nowMs(); }};
  std::unique_ptr<ScriptedBus> bus;
  std::vector<AcceptedFrame> twos;
  std::vector<QString> devices;
  std::map<std::uint8_t, AcceptedFrame> last;
  std::map<std::uint8_t, int> credited;
  std::vector<bool> runningChanges;
  std::int64_t now = 0;
};

TEST_F(BusMonitorTest, RowsFollowThePollerAndASilentSensorIsNoAnswerAfterThreeMisses) {
  ASSERT_TRUE(start(QStringLiteral("4,1-3")));
  for (const std::uint8_t a : {1, 2, 3, 4}) bus->setSensor(a, {});
  runFor(3 * kSecondUs);

  // Each round asks four sensors: command and answer on the line, and the sensor's pause.
  const double perRound = 4.0 * double((kPollCommandBytes + kAnswerBytes) * bus->byteUs() + 1000);
  // Each sensor is asked once a round, so rounds per second is also the rate of every row.
  const double expectedRate = 1e6 / perRound;
  const std::vector<BusRow> rows = busRows(monitor.stats());
  ASSERT_EQ(rows.size(), 4u);
  // The rows keep the order of the list: "4,1-3" expands to 4, 1, 2, 3 and is not sorted.
  const std::uint8_t order[] = {4, 1, 2, 3};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BusRow& r = rows[i];
    SCOPED_TRACE(int(r.address));
    EXPECT_EQ(r.address, order[i]);
    EXPECT_EQ(r.state, QStringLiteral("正常"));
    EXPECT_EQ(r.misses, QStringLiteral("0"));
    EXPECT_NEAR(rate(r), expectedRate, 1.0);
    // The sensor's pause of 1000 µs shows as 1.0, so the figure is in ms. The tolerance is a
    // little more than one step of 0.1 ms.
    EXPECT_NEAR(QLocale::system().toDouble(r.turnaround), 1.0, 0.15) << r.turnaround.toStdString();
    const Measurement& m = last.at(r.address).measurement;
    const std::string mark = QLocale::system().decimalPoint().toStdString();
    EXPECT_EQ(r.x, QString::fromStdString(formatAngle(m.xCenti, mark)));
    EXPECT_EQ(r.y, QString::fromStdString(formatAngle(m.yCenti, mark)));
  }

  const double othersBefore = rate(row(1));
  bus->sensor(3).silent = true;
  ASSERT_TRUE(runUntil([&] { return row(3).state == QStringLiteral("无应答"); }));
  // The state is looked at after each step, so it changes exactly with the third miss and not some
  // rounds later.
  EXPECT_EQ(row(3).misses, QStringLiteral("3"));
  EXPECT_FALSE(row(3).answering);
  const int threeCredited = credited[3];
  runFor(3 * kSecondUs);
  // The others go on, faster now that 3 is asked only every 10th round.
  for (const std::uint8_t a : {1, 2, 4}) {
    SCOPED_TRACE(int(a));
    EXPECT_EQ(row(a).state, QStringLiteral("正常"));
    EXPECT_EQ(row(a).misses, QStringLiteral("0"));
    // The time no longer spent waiting for sensor 3 goes to the others, so their rate must not
    // drop.
    EXPECT_GE(rate(row(a)), othersBefore);
  }
  EXPECT_EQ(rate(row(3)), 0.0);
  EXPECT_EQ(credited[3], threeCredited);

  bus->sensor(3).silent = false;
  // The sensor is noticed again only when one of its rarer polls comes round, hence a wait for the
  // state and not for a fixed time.
  ASSERT_TRUE(runUntil([&] { return row(3).state == QStringLiteral("正常"); }));
  EXPECT_GT(credited[3], threeCredited);
}

TEST_F(BusMonitorTest, StartOpensThePortAtTheBaudAndStopReleasesItKeepingTheLastFigures) {
  ASSERT_TRUE(start(QStringLiteral("1,2"), 38400));
  EXPECT_TRUE(monitor.isRunning());
  EXPECT_EQ(runningChanges, std::vector<bool>{true});
  EXPECT_EQ(lines.openPort(kPath)->settings(), QStringLiteral("38400,N,8,1"));
  EXPECT_EQ(monitor.devicePath(), kPath);
  EXPECT_EQ(monitor.statusText(), QStringLiteral("正在监测 2 个地址"));
  bus->setSensor(1, {});
  bus->setSensor(2, {});
  ASSERT_TRUE(runUntil([&] { return credited[1] >= 3 && credited[2] >= 3; }));
  ASSERT_FALSE(lines.writes.empty());
  // The first bytes on the line are the single-output command to the first address of the list.
  EXPECT_EQ(lines.writes.front().bytes, buildCommandFrame(1, code::kSingleOutput));
  for (const QString& device : devices) EXPECT_EQ(device, kPath);

  const std::vector<BusRow> rows = busRows(monitor.stats());
  // The bus goes before stop closes the port it was built on.
  bus.reset();
  monitor.stop();
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_FALSE(lines.anyOpen());
  EXPECT_EQ(runningChanges, (std::vector<bool>{true, false}));
  EXPECT_EQ(monitor.statusText(), QStringLiteral("已停止"));
  EXPECT_TRUE(monitor.devicePath().isEmpty());
  EXPECT_EQ(busRows(monitor.stats()), rows);
  const std::size_t writes = lines.writes.size();
  // The steps still call poll on the stopped monitor, which must not write anything.
  runFor(kSecondUs);
  EXPECT_EQ(lines.writes.size(), writes);

  // Started again, the rows are the new list's, fresh.
  ASSERT_TRUE(start(QStringLiteral("7")));
  ASSERT_EQ(busRows(monitor.stats()).size(), 1u);
  EXPECT_EQ(busRows(monitor.stats())[0].address, 7);
  // The new list has a fresh row without an angle, so nothing is carried over from the earlier
  // run.
  EXPECT_TRUE(busRows(monitor.stats())[0].x.isEmpty());
  EXPECT_EQ(lines.opens(kPath), 2);
}

struct RefusalCase {
  const char* list;
  const char* status;
};

const RefusalCase kBadLists[] = {
    {"", "地址列表为空"},
    {"1,x", "地址列表有误：第 2 项“x”：不是十进制数"},
    {"5-3", "地址列表有误：第 1 项“5-3”：起点 5 大于终点 3"},
    {"1,,3", "地址列表有误：第 2 项为空（1,,3）"},
    {"300", "地址列表有误：第 1 项“300”：超出 0-255"},
};

TEST_F(BusMonitorTest, BadListIsShownAndNothingOpens) {
  QStringList shown;
  QObject::connect(&monitor, &BusMonitor::statusChanged,
                   [&](const QString& text, const QString&) { shown << text; });
  for (const auto& c : kBadLists) {
    SCOPED_TRACE(c.list);
    EXPECT_FALSE(monitor.start(kPath, QStringLiteral("9600"), QString::fromUtf8(c.list)));
    EXPECT_EQ(monitor.statusText(), QString::fromUtf8(c.status));
    EXPECT_EQ(shown.back(), QString::fromUtf8(c.status));
    EXPECT_FALSE(monitor.isRunning());
  }
  // The list is checked before the port is touched, so a bad one neither opens the device nor
  // reports a change of the running state.
  EXPECT_EQ(lines.opens(kPath), 0);
  EXPECT_TRUE(runningChanges.empty());
}

TEST_F(BusMonitorTest, PortThatDoesNotOpenIsShownByItsNumber) {
  // Another port holds the device, as the main window's would.
  const std::unique_ptr<SerialPort> mainPort = lines.makePort();
  mainPort->setDevicePath(kPath);
  ASSERT_TRUE(mainPort->open().ok());
  EXPECT_FALSE(monitor.start(kPath, QStringLiteral("9600"), QStringLiteral("1-4")));
  EXPECT_EQ(monitor.statusText(), QStringLiteral("串口被占用"));
  // The refused start must leave the first holder's port open.
  EXPECT_EQ(lines.openPort(kPath), mainPort.get());

  EXPECT_FALSE(
      monitor.start(QStringLiteral("/dev/ttyNONE"), QStringLiteral("9600"), QStringLiteral("1")));
  EXPECT_EQ(monitor.statusText(), QStringLiteral("串口不存在"));
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_TRUE(runningChanges.empty());
}

TEST_F(BusMonitorTest, CreditedFramesCarryWallClockTimeAndTheSelectionIsTold) {
  std::vector<std::optional<std::uint8_t>> selected;
  QObject::connect(&monitor, &BusMonitor::selectedChanged,
                   [&](std::optional<std::uint8_t> a) { selected.push_back(a); });
  ASSERT_TRUE(start(QStringLiteral("1-3")));
  for (const std::uint8_t a : {1, 2, 3}) bus->setSensor(a, {});
  runFor(kSecondUs);
  runFor(kSecondUs);
  ASSERT_GT(twos.size(), 5u);
  const qint64 startMs = FakeClock().nowMs();
  for (const AcceptedFrame& f : twos) {
    EXPECT_EQ(f.bytes.size(), kMeasurementFrameSize);
    // Wall-clock time, as the plot keeps it.
    EXPECT_GE(f.ms, startMs);
    EXPECT_LE(f.ms, clock.nowMs());
  }
  EXPECT_GE(twos.back().ms, startMs + 1000);

  monitor.selectAddress(2);
  monitor.selectAddress(2);
  monitor.selectAddress(std::nullopt);
  EXPECT_EQ(selected, (std::vector<std::optional<std::uint8_t>>{2, std::nullopt}));
  EXPECT_EQ(monitor.selectedAddress(), std::nullopt);
}

TEST_F(BusMonitorTest, LostDeviceStopsThePollingAndSaysSo) {
  ASSERT_TRUE(start(QStringLiteral("1")));
  bus->setSensor(1, {});
  ASSERT_TRUE(runUntil([&] { return credited[1] > 0; }));
  lines.unplug(kPath);
  bus.reset();
  // A single poll is enough to notice the loss, stop and report it.
  step();
  EXPECT_FALSE(monitor.isRunning());
  EXPECT_EQ(monitor.statusText(), QStringLiteral("串口已断开"));
  EXPECT_EQ(runningChanges, (std::vector<bool>{true, false}));
  // The row of the lost device stays, as it does after an ordinary stop.
  EXPECT_EQ(busRows(monitor.stats()).size(), 1u);
}

TEST_F(BusMonitorTest, FramesNameTheDeviceThePortTextStandsFor) {
  // A second monitor with a function that turns the port text into a device name. The fixture's
  // start and step serve only its own monitor, so this test brings its own bus and loop.
  BusMonitor named([this] { return lines.makePort(); }, [this] { return clock.nowMs(); },
                   [](const QString& text) { return QStringLiteral("named ") + text.trimmed(); });
  QString device;
  QObject::connect(&named, &BusMonitor::frameCredited,
                   [&](const QString& d, const AcceptedFrame&) { device = d; });
  ASSERT_TRUE(
      named.start(QStringLiteral(" ") + kPath, QStringLiteral("9600"), QStringLiteral("1")));
  // The text was given with a leading blank. The name comes from the function, while the port
  // itself is open under the plain path.
  EXPECT_EQ(named.devicePath(), QStringLiteral("named ") + kPath);
  ScriptedBus namedBus(*lines.openPort(kPath), 9600);
  namedBus.setSensor(1, {});
  // Ends with the first credited frame, or after ten simulated seconds if none comes.
  for (; device.isEmpty() && now < 10 * kSecondUs; now += kStepUs) {
    namedBus.advanceTo(now);
    named.poll(now);
  }
  EXPECT_EQ(device, QStringLiteral("named ") + kPath);
}

}  // namespace
}  // namespace varendal
