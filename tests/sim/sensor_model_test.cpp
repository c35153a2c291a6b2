/*
 * Drives SensorModel through simulated time, with no real clock or serial port: a test hands it
 * command bytes stamped in microseconds and reads back the emissions it has queued. The helpers
 * command, runUntil and stream end by draining that queue, so a result holds what came since the
 * last drain, and the tests rely on this when they count. The later tests fix a seed and a fault
 * and count the spoilt outputs, or put the line at another rate than the sensor's.
 */
#include "sensor_model.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "command_frames.h"
#include "line_timing.h"
#include "measurement_frame.h"

namespace varendal {
namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kStart = 5 * kSecond;
// The fault tests turn byte counts into time with this, so it has to match the baud that
// faulty()'s sensor runs at.
constexpr std::int64_t kByteUs = byteTimeUs(9600);

// The last byte of a frame is the XOR of those before it, so the XOR over a whole frame is 0. The
// size is compared first because other blocks, an empty one included, can also XOR to 0.
bool passes(const ByteBlock& b) { return b.size() == kMeasurementFrameSize && xorOf(b) == 0; }

// Reads 15 bytes without looking at the size, so the block must hold at least one whole frame.
Measurement decode(const ByteBlock& b) {
  return decodeMeasurement(std::span<const std::uint8_t, kMeasurementFrameSize>(b.data(), 15));
}

// Sends one command at a time and gives what the sensor has produced by then.
std::vector<Emission> command(SensorModel& m, std::uint8_t code, std::int64_t atUs,
                              std::uint8_t address = 2) {
  m.receive(buildCommandFrame(address, code), atUs);
  return m.takeEmissions();
}

std::vector<Emission> runUntil(SensorModel& m, std::int64_t untilUs) {
  m.advance(untilUs);
  return m.takeEmissions();
}

// Continuous output at the given speed for the given time.
std::vector<Emission> stream(SensorModel& m, std::uint8_t speed, std::int64_t forUs) {
  command(m, speed, kStart);
  std::vector<Emission> out = command(m, code::kContinuousOutput, kStart);
  // The window is half open: the end is one microsecond short of kStart + forUs, so the frame due
  // exactly then is left out. At 5 frames/s over one second that gives 0, 200, 400, 600 and 800
  // ms, five frames and not six. The first of them came with the command itself and is already in
  // out.
  for (Emission& e : runUntil(m, kStart + forUs - 1)) out.push_back(std::move(e));
  return out;
}

TEST(SensorModel, SingleOutputGivesOnePassingFrame) {
  SensorModel m;
  const auto out = command(m, code::kSingleOutput, kStart);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].atUs, kStart);
  EXPECT_EQ(out[0].outputs, 1);
  const ByteBlock& f = out[0].bytes;
  ASSERT_TRUE(passes(f));
  // Byte 3 is the sensor's address and byte 4 the code of the command that called for the output.
  EXPECT_EQ(ByteBlock(f.begin(), f.begin() + 5), (ByteBlock{0xAA, 0xAA, 0x0F, 0x02, 0xA0}));
  EXPECT_EQ(f[13], SensorModel::kStatusByte);
  const Measurement r = decode(f);
  EXPECT_LE(std::abs(r.xCenti), 3000);
  EXPECT_LE(std::abs(r.yCenti), 3000);
  // With the factory zero the raw counts follow the angles.
  EXPECT_EQ(r.xRaw, 32768 + 10 * r.xCenti);
  // An angle of 3000 hundredths gives 62768 and one of -3000 gives 2768, so within the bounds
  // checked above the raw count fits in 16 unsigned bits.
  EXPECT_EQ(r.yRaw, 32768 + 10 * r.yCenti);
  EXPECT_TRUE(runUntil(m, kStart + 10 * kSecond).empty());
}

struct SpeedCase {
  std::uint8_t code;
  int framesPerSecond;
};
const SpeedCase kSpeeds[] = {{0x01, 1}, {0x02, 5}, {0x03, 10}, {0x04, 25}, {0x05, 50}};

TEST(SensorModel, ContinuousOutputRunsAtTheChosenSpeed) {
  for (const auto& c : kSpeeds) {
    SCOPED_TRACE(int(c.code));
    SensorModel m;
    const auto out = stream(m, c.code, kSecond);
    ASSERT_EQ(static_cast<int>(out.size()), c.framesPerSecond);
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Multiplying before dividing keeps the expected time exact: at 25 frames/s output 3 is due
      // 120000 us after the start. Comparing each time with the start, not with its neighbour,
      // would also show a slow drift.
      EXPECT_EQ(out[i].atUs, kStart + static_cast<std::int64_t>(i) * kSecond / c.framesPerSecond);
      ASSERT_TRUE(passes(out[i].bytes));
      EXPECT_EQ(out[i].bytes[4], code::kContinuousOutput);
    }
  }
}

TEST(SensorModel, StartsSilentAtTenFramesPerSecond) {
  SensorModel m;
  EXPECT_TRUE(runUntil(m, kStart).empty());
  command(m, code::kContinuousOutput, kStart);
  // The first frame left at kStart and was drained by command(), whose result is dropped here.
  // What remains are the nine frames at 100 to 900 ms.
  EXPECT_EQ(runUntil(m, kStart + kSecond - 1).size(), 9u);
}

TEST(SensorModel, SingleOutputEndsContinuousOutput) {
  SensorModel m;
  command(m, code::kContinuousOutput, kStart);
  // One microsecond after the start the next continuous frame is not yet due, so the one emission
  // is the answer to the single output command.
  EXPECT_EQ(command(m, code::kSingleOutput, kStart + 1).size(), 1u);
  EXPECT_TRUE(runUntil(m, kStart + 10 * kSecond).empty());
}

ByteBlock join(std::initializer_list<ByteBlock> parts) {
  ByteBlock all;
  for (const ByteBlock& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct FeedCase {
  const char* name;
  std::vector<ByteBlock> feeds;
  std::size_t frames;
};

// Has to stay above kFeeds, which copies it: both are built at start-up in the order they are
// defined.
const ByteBlock kSingle = buildCommandFrame(2, code::kSingleOutput);
// The check is the XOR of the bytes before it: 0xAA ^ 0xAA ^ 0x04 ^ 0x02 ^ 0xA0 is 0xA6, so the
// row with 0xA7 must go unanswered. The garbage row has a lone 0xAA in it, which must not make the
// parser miss the real start that follows.
const FeedCase kFeeds[] = {
    {"for this sensor", {kSingle}, 1},
    {"for another address", {buildCommandFrame(3, code::kSingleOutput)}, 0},
    {"split over three reads", {{0xAA}, {0xAA, 0x04, 0x02}, {0xA0, 0xA6, 0x00}}, 1},
    {"after garbage", {{0x13, 0xAA, 0x37}, kSingle}, 1},
    {"with a bad check", {{0xAA, 0xAA, 0x04, 0x02, 0xA0, 0xA7, 0x00}}, 0},
    {"two in one read", {join({kSingle, kSingle})}, 2},
};

TEST(SensorModel, AnswersOnlyWellFormedCommandsForItsAddress) {
  for (const auto& c : kFeeds) {
    SCOPED_TRACE(c.name);
    SensorModel m;
    std::int64_t t = kStart;
    // Feeds arrive 1 ms apart in rising time, and the emissions are taken once after the last, so
    // a split command has to be kept together across the calls.
    for (const ByteBlock& feed : c.feeds) m.receive(feed, t += 1000);
    const auto out = m.takeEmissions();
    ASSERT_EQ(out.size(), c.frames);
    for (const auto& e : out) EXPECT_EQ(decode(e.bytes).address, 2);
  }
}

TEST(SensorModel, AdoptsTheAddressOfAnyAddressFrame) {
  SensorModel m({.address = 2});
  m.receive(buildAddressFrame(9), kStart);
  EXPECT_EQ(m.address(), 9);
  // The old address gets no answer any more. As command() returns whatever is queued, the empty
  // result also shows that the address frame itself was not answered.
  EXPECT_TRUE(command(m, code::kSingleOutput, kStart + 1, 2).empty());
  const auto out = command(m, code::kSingleOutput, kStart + 2, 9);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(decode(out[0].bytes).address, 9);
  EXPECT_TRUE(passes(out[0].bytes));
}

// The text format is chosen first and has to survive the speed and continuous output commands that
// stream() sends after it.
TEST(SensorModel, TextOutputLinesNeverLookLikeFrames) {
  SensorModel m;
  command(m, code::kAsciiOutput, kStart);
  const auto out = stream(m, code::kSpeed5, 2 * kSecond);
  ASSERT_GT(out.size(), 10u);
  for (const auto& e : out) {
    const std::string line(e.bytes.begin(), e.bytes.end());
    SCOPED_TRACE(line);
    ASSERT_EQ(line.size(), SensorModel::kTextLineSize);
    // A line is 23 bytes: "X=" and " Y=" with 8 characters of number each, then the line end. 23 %
    // 15 leaves 8, so a line cannot be taken for one frame or for several merged ones by its
    // length.
    EXPECT_NE(line.size() % kMeasurementFrameSize, 0u);
    EXPECT_EQ(line.substr(0, 2), "X=");
    EXPECT_EQ(line.substr(10, 3), " Y=");
    EXPECT_EQ(line.substr(21), "\r\n");
    EXPECT_EQ(line[7], '.');
  }
  // Continuous output is still running here, so the format changes in mid-stream and no new start
  // command is sent. The last emission is the one checked, as it surely comes after the change.
  command(m, code::kHexOutput, kStart + 3 * kSecond);
  const auto frames = runUntil(m, kStart + 4 * kSecond);
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(passes(frames.back().bytes));
}

struct ZeroCase {
  const char* name;
  std::uint8_t code;
  bool zeroesX, zeroesY;
};
const ZeroCase kZeroCodes[] = {
    {"x", code::kZeroX, true, false},
    {"y", code::kZeroY, false, true},
    {"record zero point", code::kRecordZero, true, true},
};

// AngleMotion with the sensor's own seed gives the angle the model works from, so the expected
// readings can be worked out beside it. If x is 500 when zeroed and 800 later, the later reading
// is 300, while an axis not zeroed still reads 800. The tolerance is a single kNoise even for a
// difference of two moments, which leaves no room for noise in the stored zero.
TEST(SensorModel, ZeroingMakesTheReadingZeroAndFactoryZeroUndoesIt) {
  constexpr std::int32_t kNoise = AngleMotion::kNoiseCenti;
  // The seed has to equal the one given to the sensor below, or the two motions have nothing to do
  // with each other.
  const AngleMotion truth(1);
  const std::int64_t zeroAt = kStart + 7 * kSecond;
  const std::int64_t later = zeroAt + 4 * kSecond;
  for (const auto& c : kZeroCodes) {
    SCOPED_TRACE(c.name);
    SensorModel m({.seed = 1});
    command(m, c.code, zeroAt);
    const Measurement now = decode(command(m, code::kSingleOutput, zeroAt)[0].bytes);
    const Measurement drift = decode(command(m, code::kSingleOutput, later)[0].bytes);
    const Tilt base = truth.at(zeroAt);
    const Tilt moved = truth.at(later);
    EXPECT_NEAR(now.xCenti, c.zeroesX ? 0 : base.x, kNoise);
    EXPECT_NEAR(now.yCenti, c.zeroesY ? 0 : base.y, kNoise);
    EXPECT_NEAR(drift.xCenti, moved.x - (c.zeroesX ? base.x : 0), kNoise);
    EXPECT_NEAR(drift.yCenti, moved.y - (c.zeroesY ? base.y : 0), kNoise);

    command(m, code::kFactoryZero, later);
    const Measurement restored = decode(command(m, code::kSingleOutput, later)[0].bytes);
    EXPECT_NEAR(restored.xCenti, moved.x, kNoise);
    EXPECT_NEAR(restored.yCenti, moved.y, kNoise);
  }
}

TEST(SensorModel, CalibrationCodesAreTakenSilently) {
  SensorModel m;
  // 0xB0 to 0xBD with both ends is 14 codes, the count expected below: a code is accepted and
  // counted although nothing is sent back.
  for (std::uint8_t c = 0xB0; c <= 0xBD; ++c) EXPECT_TRUE(command(m, c, kStart).empty());
  EXPECT_EQ(m.commandsAccepted(), 14u);
  EXPECT_EQ(command(m, code::kSingleOutput, kStart).size(), 1u);
}

// The noise fault is switched on so that the equality covers the random choice and content of the
// spoilt outputs as well as the angles.
TEST(SensorModel, SameSeedSameOutput) {
  SensorModel a({.seed = 7, .fault = FaultKind::Noise});
  SensorModel b({.seed = 7, .fault = FaultKind::Noise});
  SensorModel other({.seed = 8, .fault = FaultKind::Noise});
  const auto fromA = stream(a, code::kSpeed5, kSecond);
  const auto fromB = stream(b, code::kSpeed5, kSecond);
  const auto fromOther = stream(other, code::kSpeed5, kSecond);
  ASSERT_EQ(fromA.size(), fromB.size());
  for (std::size_t i = 0; i < fromA.size(); ++i) EXPECT_EQ(fromA[i].bytes, fromB[i].bytes);
  EXPECT_NE(fromA[0].bytes, fromOther[0].bytes);
}

// Twenty outputs at 10 frames/s: one in five is spoilt.
std::vector<Emission> faulty(FaultKind kind) {
  SensorModel m({.seed = 3, .fault = kind});
  return stream(m, 0x03, 2 * kSecond);
}

// Counts outputs, not emissions, since the two differ under a fault: the head of a split frame
// counts 0 and a merged pair counts 2. Twenty outputs with four splits are thus 24 emissions that
// still add up to 20.
int countOutputs(const std::vector<Emission>& out) {
  int n = 0;
  for (const auto& e : out) n += e.outputs;
  return n;
}

TEST(SensorModel, SplitFrameComesInTwoPiecesWithAPause) {
  const auto out = faulty(FaultKind::Split);
  EXPECT_EQ(countOutputs(out), 20);
  int splits = 0;
  // Writing the bound as i + 1 keeps out[i + 1] in range and holds for an empty list too, where
  // size() - 1 would wrap round.
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i].outputs != 0) continue;
    ++splits;
    const Emission& head = out[i];
    const Emission& tail = out[i + 1];
    EXPECT_TRUE(passes(join({head.bytes, tail.bytes})));
    // atUs is when the first byte starts, so the head's sending time is added before the pause is
    // measured. After a head of 6 bytes the tail must start more than 9 byte times after the head
    // did.
    const std::int64_t headEnd = head.atUs + static_cast<std::int64_t>(head.bytes.size()) * kByteUs;
    EXPECT_GT(tail.atUs - headEnd, 3 * kByteUs);
  }
  EXPECT_EQ(splits, 4);
}

TEST(SensorModel, MergedFramesComeBackToBack) {
  const auto out = faulty(FaultKind::Merged);
  int merged = 0;
  for (const auto& e : out) {
    if (e.outputs != 2) continue;
    ++merged;
    ASSERT_EQ(e.bytes.size(), 2 * kMeasurementFrameSize);
    // The halves are checked apart because passes() refuses 30 bytes, and because an XOR over both
    // would hide the same error made in each.
    EXPECT_TRUE(passes(ByteBlock(e.bytes.begin(), e.bytes.begin() + 15)));
    EXPECT_TRUE(passes(ByteBlock(e.bytes.begin() + 15, e.bytes.end())));
  }
  EXPECT_EQ(merged, 4);
}

TEST(SensorModel, CorruptFrameFailsItsCheckButKeepsItsAddress) {
  int failing = 0;
  for (const auto& e : faulty(FaultKind::Corrupt)) {
    ASSERT_EQ(e.bytes.size(), kMeasurementFrameSize);
    if (passes(e.bytes)) continue;
    ++failing;
    // The first four bytes are intact, so the damage lies in bytes 4 to 14 and the failed frame
    // can still be put down to its sensor.
    EXPECT_EQ(ByteBlock(e.bytes.begin(), e.bytes.begin() + 4), (ByteBlock{0xAA, 0xAA, 0x0F, 2}));
  }
  EXPECT_EQ(failing, 4);
}

TEST(SensorModel, NoiseComesBetweenFrames) {
  const auto out = faulty(FaultKind::Noise);
  int noise = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Under this fault an emission that counts no output is the noise itself; the real frames
    // around it must stay whole.
    if (out[i].outputs != 0) {
      EXPECT_TRUE(passes(out[i].bytes));
      continue;
    }
    ++noise;
    // Noise follows a frame, so it cannot come first; this also guards the out[i - 1] below.
    ASSERT_GT(i, 0u);
    EXPECT_GE(out[i].bytes.size(), 1u);
    EXPECT_LT(out[i].bytes.size(), kMeasurementFrameSize);
    const std::int64_t frameEnd = out[i - 1].atUs + 15 * kByteUs;
    EXPECT_GT(out[i].atUs - frameEnd, 3 * kByteUs);
  }
  EXPECT_EQ(noise, 4);
}

struct WrongBaudCase {
  std::uint32_t lineBaud;
  std::size_t bytes;
};
// On a slower line fewer bytes are seen, in proportion and rounded down: 15 * 4800 / 9600 is 7.5,
// so 7, and 15 * 1200 / 9600 is 1.875, so 1. On a faster line the count stays at 15, and there the
// XOR has to fail, not the size.
const WrongBaudCase kWrongBauds[] = {{19200, 15}, {115200, 15}, {4800, 7}, {1200, 1}};

TEST(SensorModel, AtAWrongBaudOutputIsGarbage) {
  for (const auto& c : kWrongBauds) {
    SCOPED_TRACE(c.lineBaud);
    SensorModel m({.baud = 9600});
    // Sent while the rates still agree, as a command at the wrong rate would not be understood and
    // the output would never start.
    command(m, code::kContinuousOutput, kStart);
    m.setLineBaud(c.lineBaud);
    const auto out = runUntil(m, kStart + kSecond);
    ASSERT_FALSE(out.empty());
    for (const auto& e : out) {
      EXPECT_EQ(e.bytes.size(), c.bytes);
      EXPECT_FALSE(passes(e.bytes));
    }
  }
}

TEST(SensorModel, AtAWrongBaudCommandsAreNotUnderstood) {
  SensorModel m({.baud = 9600});
  m.setLineBaud(4800);
  EXPECT_TRUE(command(m, code::kSingleOutput, kStart).empty());
  m.receive(buildAddressFrame(9), kStart);
  EXPECT_EQ(m.address(), 2);

  // Half a frame before the rate changes does not combine with the half after it.
  m.setLineBaud(9600);
  const ByteBlock frame = buildCommandFrame(2, code::kSingleOutput);
  m.setLineBaud(4800);
  // Three of the frame's seven bytes come at the wrong rate and the other four at the right one.
  m.receive(std::span(frame).first(3), kStart + 1);
  m.setLineBaud(9600);
  m.receive(std::span(frame).subspan(3), kStart + 2);
  EXPECT_TRUE(m.takeEmissions().empty());
  // The stray second half must not spoil the whole command that comes after it.
  EXPECT_EQ(command(m, code::kSingleOutput, kStart + 3).size(), 1u);
}

}  // namespace
}  // namespace varendal
