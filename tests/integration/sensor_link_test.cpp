// The serial binding against the virtual sensor on a pseudo-terminal.
#include <gtest/gtest.h>

#include "command_frames.h"
#include "measurement_frame.h"
#include "pty_sensor.h"
#include "qt_serial_port.h"
#include "wait_for.h"

namespace varendal {
namespace {

TEST(SensorLink, SingleOutputForAddressTwoAnswersOnePassingFrame) {
  PtySensor sensor;
  ASSERT_TRUE(sensor.start().ok());
  QtSerialPort port;
  port.setDevicePath(QString::fromStdString(sensor.devicePath()));
  ASSERT_TRUE(port.open().ok());

  ASSERT_TRUE(port.write(buildCommandFrame(2, code::kSingleOutput)).ok());
  ByteBlock answer;
  ASSERT_TRUE(waitFor([&] {
    const ByteBlock bytes = port.readAll();
    answer.insert(answer.end(), bytes.begin(), bytes.end());
    return answer.size() >= kMeasurementFrameSize && sensor.framesSent() == 1;
  }));
  // Nothing more follows a single output.
  waitFor([&] { return false; }, 100);
  const ByteBlock rest = port.readAll();
  answer.insert(answer.end(), rest.begin(), rest.end());
  ASSERT_EQ(answer.size(), kMeasurementFrameSize);
  const Measurement m = decodeMeasurement(std::span<const std::uint8_t, 15>(answer.data(), 15));
  EXPECT_TRUE(m.checkOk);
  EXPECT_EQ(m.address, 2);
}

TEST(SensorLink, CommandForAnotherAddressIsIgnored) {
  PtySensor sensor;
  ASSERT_TRUE(sensor.start().ok());
  QtSerialPort port;
  port.setDevicePath(QString::fromStdString(sensor.devicePath()));
  ASSERT_TRUE(port.open().ok());
  ASSERT_TRUE(port.write(buildCommandFrame(3, code::kSingleOutput)).ok());
  ASSERT_TRUE(port.write(buildCommandFrame(2, code::kSpeed1)).ok());
  ASSERT_TRUE(waitFor([&] { return sensor.commandsAccepted() == 1; }));
  EXPECT_EQ(port.bytesWaiting(), 0);
  EXPECT_EQ(sensor.framesSent(), 0u);
}

}  // namespace
}  // namespace varendal
