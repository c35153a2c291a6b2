// Measurements flow from the virtual sensor through the port and the receive cycle on its
// real 3 ms timer into the log file, none lost and in order.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>

#include "command_frames.h"
#include "line_settings.h"
#include "log_lines.h"
#include "measurement_frame.h"
#include "pty_sensor.h"
#include "qt_serial_port.h"
#include "receive_cycle.h"
#include "wait_for.h"

namespace varendal {
namespace {

// "X轴：x  Y轴：y" of each 15-byte frame on the line, in order.
QStringList anglesOf(const ByteBlock& line) {
  QStringList angles;
  for (std::size_t at = 0; at + kMeasurementFrameSize <= line.size(); at += kMeasurementFrameSize) {
    const Measurement m = decodeMeasurement(std::span<const std::uint8_t, kMeasurementFrameSize>(
        line.data() + at, kMeasurementFrameSize));
    angles << QStringLiteral("X轴：%1  Y轴：%2")
                  .arg(QString::fromStdString(formatAngle(m.xCenti)),
                       QString::fromStdString(formatAngle(m.yCenti)));
  }
  return angles;
}

struct FlowCase {
  int baud;
  int frames;
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.baud << " baud"; }

class AcquisitionFlow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(AcquisitionFlow, EveryFrameSentArrivesAsOneLogLineInOrder) {
  const FlowCase c = GetParam();
  PtySensor sensor(SensorSettings{.address = 2, .baud = std::uint32_t(c.baud)});
  ASSERT_TRUE(sensor.start().ok());
  QTemporaryDir dir;
  ClockTexts texts;
  std::uint8_t address = 2;
  SystemClock clock;
  AngleLog log(dir.path(), texts);
  ASSERT_TRUE(log.createLog().ok);
  QtSerialPort port;
  ReceiveCycle cycle(port, log, texts, address, clock);
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(3);
  QObject::connect(&timer, &QTimer::timeout, [&] { cycle.tick(); });
  cycle.onStartTimer([&] { timer.start(); });

  port.setDevicePath(QString::fromStdString(sensor.devicePath()));
  ASSERT_TRUE(port.setSettings(lineSettingsText(c.baud)).ok());
  ASSERT_TRUE(port.open().ok());
  sensor.keepSentBytes(true);
  ASSERT_TRUE(port.write(buildCommandFrame(2, 0x03)).ok());
  ASSERT_TRUE(port.write(buildCommandFrame(2, code::kContinuousOutput)).ok());
  cycle.startPolling();

  ASSERT_TRUE(waitFor([&] { return sensor.framesSent() >= std::uint64_t(c.frames); }, 60000));
  // A single output stops the stream; its frame is the last one.
  ASSERT_TRUE(port.write(buildCommandFrame(2, code::kSingleOutput)).ok());
  std::uint64_t sent = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        sent = sensor.framesSent();
        return sent > std::uint64_t(c.frames) &&
               logLines(log.workingPath()).size() == qsizetype(sent);
      },
      60000))
      << "sent " << sent << ", logged " << logLines(log.workingPath()).size();

  const QStringList lines = logLines(log.workingPath());
  const QStringList angles = anglesOf(sensor.sentBytes());
  ASSERT_EQ(angles.size(), lines.size());
  for (qsizetype i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(lines[i].startsWith(QString::number(i + 1).leftJustified(6) + angles[i]))
        << lines[i].toStdString();
  }
  EXPECT_EQ(cycle.counters().blocksDropped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Speeds, AcquisitionFlow,
                         ::testing::Values(FlowCase{9600, 30}, FlowCase{1200, 15}),
                         [](const auto& info) { return std::to_string(info.param.baud); });

}  // namespace
}  // namespace varendal
