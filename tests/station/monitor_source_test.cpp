// The bus window's monitor as a line of the pipeline: a lost port keeps its addresses asked, so
// their silence is an alarm; only the operator's stop ends the asking.
#include "monitor_source.h"

#include <gtest/gtest.h>

#include "bus_monitor.h"
#include "fake_serial_lines.h"
#include "measurement_pipeline.h"

namespace varendal {
namespace {

const QString kPath = QStringLiteral("/dev/ttyBUS3");

TEST(MonitorSource, ALostPortKeepsItsAddressesAskedUntilTheOperatorStops) {
  FakeSerialLines lines;
  BusMonitor monitor([&] { return lines.makePort(); }, [] { return std::int64_t(0); });
  MeasurementPipeline pipeline(1);
  const int index = pipeline.addLine(LineNaming{QStringLiteral("bus"), QStringLiteral("bus-"), {}});
  MonitorSource source(index, QStringLiteral("bus"), monitor, pipeline);
  QStringList told;
  QObject::connect(&source, &StationLine::askingChanged,
                   [&](bool asking) { told << (asking ? "asking" : "not asking"); });
  QObject::connect(&source, &StationLine::event, [&](RecordEvent kind, const QString&) {
    told << QString::fromLatin1(eventWord(kind).data(), qsizetype(eventWord(kind).size()));
  });
  lines.addDevice(kPath);
  ASSERT_TRUE(monitor.start(kPath, QStringLiteral("9600"), QStringLiteral("1,2")));
  lines.unplug(kPath);
  monitor.poll(1000);
  ASSERT_FALSE(monitor.isRunning());
  lines.addDevice(kPath);
  ASSERT_TRUE(monitor.start(kPath, QStringLiteral("9600"), QStringLiteral("1,2")));
  ASSERT_TRUE(monitor.start(kPath, QStringLiteral("9600"), QStringLiteral("3")));
  monitor.stop();
  // Started again on the same addresses they stay asked; on others the old ones end first.
  EXPECT_EQ(told, (QStringList{"opened", "asking", "lost", "opened", "closed", "not asking",
                               "opened", "asking", "closed", "not asking"}));
  EXPECT_EQ(source.askedAddresses(), std::vector<std::uint8_t>{});
}

}  // namespace
}  // namespace varendal
