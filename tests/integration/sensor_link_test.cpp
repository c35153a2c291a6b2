// The serial binding against the virtual sensor on a pseudo-terminal.
#include <gtest/gtest.h>

#include "command_frames.h"
#include "measurement_frame.h"
#include "pty_sensor.h"
#include "qt_serial_port.h"
#include "sensor_model.h"
#include "wait_for.h"

namespace varendal {
namespace {

constexpr std::size_t kTextLineSize = SensorModel::kTextLineSize;

// Reads what has arrived onto the end of bytes.
void readOnto(QtSerialPort& port, ByteBlock& bytes) {
  const ByteBlock more = port.readAll();
  bytes.insert(bytes.end(), more.begin(), more.end());
}

// The sensor's answer in text output: "X=", the angles, CR LF.
bool isTextLine(std::span<const std::uint8_t> bytes) {
  return bytes.size() == kTextLineSize && bytes[0] == 'X' && bytes[1] == '=' &&
         bytes[kTextLineSize - 2] == '\r' && bytes[kTextLineSize - 1] == '\n';
}

// A marker for "nothing else came": the sensor is asked for one text line, which no binary
// frame looks like; whatever it sent for earlier commands arrives before it.
void askForTextLine(QtSerialPort& port) {
  ASSERT_TRUE(port.write(buildCommandFrame(2, code::kAsciiOutput)).ok());
  ASSERT_TRUE(port.write(buildCommandFrame(2, code::kSingleOutput)).ok());
}

TEST(SensorLink, SingleOutputForAddressTwoAnswersOnePassingFrame) {
  PtySensor sensor;
  ASSERT_TRUE(sensor.start().ok());
  QtSerialPort port;
  port.setDevicePath(QString::fromStdString(sensor.devicePath()));
  ASSERT_TRUE(port.open().ok());

  ASSERT_TRUE(port.write(buildCommandFrame(2, code::kSingleOutput)).ok());
  ByteBlock answer;
  ASSERT_TRUE(waitFor([&] {
    readOnto(port, answer);
    return answer.size() >= kMeasurementFrameSize && sensor.framesSent() == 1;
  }));
  // Nothing more follows a single output: the marker comes right after the one frame.
  askForTextLine(port);
  ASSERT_TRUE(waitFor([&] {
    readOnto(port, answer);
    return answer.size() >= kMeasurementFrameSize + kTextLineSize;
  }));
  ASSERT_EQ(answer.size(), kMeasurementFrameSize + kTextLineSize);
  EXPECT_TRUE(isTextLine(std::span(answer).subspan(kMeasurementFrameSize)));
  const Measurement m = decodeMeasurement(std::span<const std::uint8_t, 15>(answer.data(), 15));
  EXPECT_TRUE(m.checkOk);
  EXPECT_EQ(m.address, 2);
  EXPECT_EQ(sensor.framesSent(), 2u);
}

TEST(SensorLink, CommandForAnotherAddressIsIgnored) {
  PtySensor sensor;
  ASSERT_TRUE(sensor.start().ok());
  QtSerialPort port;
  port.setDevicePath(QString::fromStdString(sensor.devicePath()));
  ASSERT_TRUE(port.open().ok());
  ASSERT_TRUE(port.write(buildCommandFrame(3, code::kSingleOutput)).ok());
  askForTextLine(port);

  ByteBlock answer;
  ASSERT_TRUE(waitFor([&] {
    readOnto(port, answer);
    return answer.size() >= kTextLineSize;
  }));
  // The marker and nothing before it.
  EXPECT_EQ(answer.size(), kTextLineSize);
  EXPECT_TRUE(isTextLine(answer));
  EXPECT_EQ(sensor.commandsAccepted(), 2u);
  EXPECT_EQ(sensor.framesSent(), 1u);
}

}  // namespace
}  // namespace varendal
