// Measurements flow from the virtual sensor through the port and the receive cycle on its
// real 3 ms timer into the log file, none lost and in order.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "command_frames.h"
#include "log_lines.h"
#include "measurement_frame.h"
#include "pty_sensor.h"
#include "qt_serial_port.h"
#include "session.h"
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
  SystemClock clock;
  QtSerialPort port;
  Session session(port, dir.path(), clock);
  ASSERT_TRUE(session.startUp(QStringLiteral("2")).ok);
  const AngleLog& log = session.log();
  const ReceiveCycle& cycle = session.receiveCycle();
  CommandPanel& commands = session.commandPanel();

  // As the operator does it: the baud box, the toggle with the device, then the speed and
  // continuous output.
  session.applyBaud(QString::number(c.baud));
  session.openToggle(QString::fromStdString(sensor.devicePath()));
  ASSERT_TRUE(port.isOpen()) << session.portControl().view().errorDetail.toStdString();
  sensor.keepSentBytes(true);
  ASSERT_TRUE(commands.sendCommand(0x03, false));  // speed 3
  ASSERT_TRUE(commands.sendCommand(code::kContinuousOutput, true));

  ASSERT_TRUE(waitFor([&] { return sensor.framesSent() >= std::uint64_t(c.frames); }, 60000));
  // A single output stops the stream; its frame is the last one.
  ASSERT_TRUE(commands.sendCommand(code::kSingleOutput, true));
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
