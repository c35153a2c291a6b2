#include "sensor_bus.h"

#include <gtest/gtest.h>

#include "command_frames.h"
#include "line_timing.h"
#include "measurement_frame.h"

namespace varendal {
namespace {

constexpr std::int64_t kByteUs = 1042;  // 9600 baud
constexpr std::int64_t kTurnaroundUs = 1000;

BusSettings fourSensors() {
  return {.addresses = {1, 2, 3, 4}, .baud = 9600, .seed = 5, .turnaroundUs = kTurnaroundUs};
}

// Everything the program receives up to a time, looked at every 100 us.
ByteBlock takeUntil(SensorBus& bus, std::int64_t fromUs, std::int64_t untilUs) {
  ByteBlock all;
  for (std::int64_t t = fromUs; t <= untilUs; t += 100) {
    bus.advance(t);
    const ByteBlock bytes = bus.take(t);
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  return all;
}

TEST(SensorBus, OnlyTheAddressedSensorAnswersAfterTheCommandAndTheTurnaround) {
  SensorBus bus(fourSensors());
  const ByteBlock command = buildCommandFrame(3, code::kSingleOutput);
  bus.receive(command, 0);
  // The command's 7 bytes, the turnaround, then the 15 bytes of the answer.
  const std::int64_t answerUs = 7 * kByteUs + kTurnaroundUs;
  const std::int64_t endUs = answerUs + 15 * kByteUs;
  EXPECT_EQ(bus.nextDueUs(), endUs);
  EXPECT_TRUE(takeUntil(bus, 0, endUs - 1).empty());
  const ByteBlock answer = bus.take(endUs);

  // Sensor 3 is the third of the list: the same answer as a lone sensor with seed 5 + 2.
  SensorModel alone({.address = 3, .baud = 9600, .seed = 7});
  alone.receive(command, answerUs);
  EXPECT_EQ(answer, alone.takeEmissions().at(0).bytes);
  EXPECT_EQ(bus.framesSent(3), 1u);
  for (const std::uint8_t other : {1, 2, 4}) EXPECT_EQ(bus.framesSent(other), 0u);
  EXPECT_TRUE(takeUntil(bus, endUs, 1'000'000).empty());
}

TEST(SensorBus, SensorsTalkingAtOnceGiveGarbageThatNeverPasses) {
  SensorBus bus(fourSensors());
  // Continuous output for 1 and 2 in one write: both start together, 10 frames a second.
  ByteBlock both = buildCommandFrame(1, code::kContinuousOutput);
  const ByteBlock second = buildCommandFrame(2, code::kContinuousOutput);
  both.insert(both.end(), second.begin(), second.end());
  bus.receive(both, 0);
  const ByteBlock line = takeUntil(bus, 0, 1'000'000);

  EXPECT_GE(line.size(), 10 * kMeasurementFrameSize);
  for (std::size_t s = 0; s + kMeasurementFrameSize <= line.size(); ++s) {
    if (line[s] != 0xAA || line[s + 1] != 0xAA || line[s + 2] != 0x0F) continue;
    EXPECT_NE(xorOf(std::span(line).subspan(s, kMeasurementFrameSize)), 0) << "at " << s;
  }
  EXPECT_EQ(bus.framesSent(1) + bus.framesSent(2), 0u);
  EXPECT_GE(bus.collisions(), 20u);
}

TEST(SensorBus, AMutedSensorIsSilentAndComesBackAsAfterPowerOn) {
  SensorBus bus(fourSensors());
  bus.keepSentFrames(true);
  bus.receive(buildCommandFrame(2, code::kContinuousOutput), 0);
  EXPECT_FALSE(takeUntil(bus, 0, 250'000).empty());
  const std::uint64_t streamed = bus.framesSent(2);
  EXPECT_GE(streamed, 2u);

  bus.mute(2, true);
  EXPECT_TRUE(bus.isMuted(2));
  bus.receive(buildCommandFrame(2, code::kSingleOutput), 300'000);
  EXPECT_TRUE(takeUntil(bus, 250'100, 600'000).empty());

  // Back on, it starts silent: continuous output was forgotten with the power.
  bus.mute(2, false);
  EXPECT_TRUE(takeUntil(bus, 600'100, 900'000).empty());
  bus.receive(buildCommandFrame(2, code::kSingleOutput), 900'000);
  const ByteBlock answer = takeUntil(bus, 900'100, 1'000'000);
  ASSERT_EQ(answer.size(), kMeasurementFrameSize);
  EXPECT_EQ(answer[3], 2);
  EXPECT_EQ(answer[4], code::kSingleOutput);
  // The records hold every frame that went out, in order.
  const std::vector<ByteBlock> sent = bus.sentFrames(2);
  ASSERT_EQ(sent.size(), streamed + 1);
  EXPECT_EQ(sent.back(), answer);
}

TEST(SensorBus, CommandsInARowAreHeardAsTheyCrossTheLine) {
  SensorBus bus(fourSensors());
  ByteBlock two = buildCommandFrame(1, code::kSingleOutput);
  const ByteBlock second = buildCommandFrame(4, code::kSingleOutput);
  two.insert(two.end(), second.begin(), second.end());
  bus.receive(two, 0);
  // Both sensors hear their command when the whole write has crossed, and answer together.
  const ByteBlock line = takeUntil(bus, 0, 200'000);
  EXPECT_EQ(line.size(), kMeasurementFrameSize);
  EXPECT_EQ(bus.collisions(), 2u);
}

}  // namespace
}  // namespace varendal
