/*
 * Checks a simulated line shared by several senders, whose emissions may overlap. push() queues an
 * emission for a sender, take() returns the bytes that have left by a given time, and takeSent()
 * lists the emissions that went out whole without colliding. With whole bursts, bytes are held
 * until the last one has crossed; otherwise each leaves when its own byte time ends.
 */
#include "bus_wire.h"

#include <gtest/gtest.h>

#include <random>

#include "measurement_frame.h"

namespace varendal {
namespace {

constexpr std::int64_t kByteUs = 100;

Emission at(std::int64_t atUs, ByteBlock bytes, int outputs = 1) {
  return {atUs, std::move(bytes), outputs};
}

BusWire lineOf(bool whole) {
  BusWire line;
  line.setByteUs(kByteUs);
  line.setWholeBursts(whole);
  return line;
}

ByteBlock takeAll(BusWire& line, std::int64_t untilUs) {
  ByteBlock all;
  // Asks four times per byte time, every 25 us, so bytes are fetched in small pieces as they
  // leave.
  for (std::int64_t t = 0; t <= untilUs; t += kByteUs / 4) {
    const ByteBlock bytes = line.take(t);
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  return all;
}

TEST(BusWire, ALoneEmissionLeavesUntouchedWholeOrByteByByte) {
  const ByteBlock bytes = {0xAA, 0xAA, 0x0F, 0x05};
  BusWire whole = lineOf(true);
  whole.push(0, at(1000, bytes));
  // Four bytes from 1000 at 100 us each: the last ends at 1400.
  EXPECT_EQ(whole.nextDueUs(), 1400);
  EXPECT_TRUE(whole.take(1399).empty());
  EXPECT_EQ(whole.take(1400), bytes);
  const auto sent = whole.takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, bytes);
  EXPECT_EQ(whole.collisions(), 0u);

  BusWire paced = lineOf(false);
  paced.push(0, at(1000, bytes));
  // Paced, the first byte is ready as soon as it has crossed, at 1100.
  EXPECT_EQ(paced.nextDueUs(), 1100);
  EXPECT_EQ(paced.take(1150), ByteBlock{0xAA});
  EXPECT_EQ(paced.take(1300), (ByteBlock{0xAA, 0x0F}));
  EXPECT_EQ(paced.take(1400), ByteBlock{0x05});
}

TEST(BusWire, OneSendersEmissionsFollowOneAnother) {
  BusWire line = lineOf(true);
  line.push(0, at(0, {1, 2, 3}));
  line.push(0, at(100, {4, 5}));  // while the first is still going out
  // The second emission waits for its own sender to finish at 300, so it is delayed rather than
  // collided.
  EXPECT_EQ(takeAll(line, 1000), (ByteBlock{1, 2, 3, 4, 5}));
  EXPECT_EQ(line.takeSent().size(), 2u);
  EXPECT_EQ(line.collisions(), 0u);
}

struct OverlapCase {
  std::int64_t secondAtUs;
  ByteBlock line;
};
// A = 01 02 04 08 from 0; B = 10 20 from the given time. Each byte is what is on the line in
// the middle of its byte time.
const OverlapCase kOverlaps[] = {
    {200, {0x01, 0x02, 0x14, 0x28}},
    {250, {0x01, 0x02, 0x14, 0x28}},
    {260, {0x01, 0x02, 0x04, 0x18, 0x20}},
    {0, {0x11, 0x22, 0x04, 0x08}},
    {400, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20}},  // just after: no overlap
};

// The third byte time runs from 200 to 300, with its middle at 250. B from 250 is on the line by
// then, giving 04 | 10 = 14. From 260 it comes too late for that byte and first shows at 350,
// giving 08 | 10 = 18; then 20 follows alone.
TEST(BusWire, OverlappingSendersCollideForTheTimeTheyOverlap) {
  for (const auto& c : kOverlaps) {
    SCOPED_TRACE(c.secondAtUs);
    BusWire line = lineOf(true);
    line.push(0, at(0, {0x01, 0x02, 0x04, 0x08}));
    line.push(1, at(c.secondAtUs, {0x10, 0x20}));
    EXPECT_EQ(takeAll(line, 2000), c.line);
    const bool overlap = c.secondAtUs < 400;
    // The count is of emissions hit, not of meetings: one overlap of two senders gives 2, and
    // neither is listed as sent.
    EXPECT_EQ(line.collisions(), overlap ? 2u : 0u);
    EXPECT_EQ(line.takeSent().size(), overlap ? 0u : 2u);
  }
}

ByteBlock randomFrame(std::mt19937& rng, std::uint8_t address) {
  ByteBlock f{0xAA, 0xAA, 0x0F, address, 0xA0};
  for (int i = 5; i < 14; ++i) f.push_back(static_cast<std::uint8_t>(rng()));
  // The check is the XOR of the 14 bytes before it, so the XOR over all 15 bytes of an intact
  // frame is 0.
  f.push_back(xorOf(f));
  return f;
}

TEST(BusWire, CollidedFramesNeverPassTheirCheck) {
  // The fixed seed gives the same frames on each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  int orPasses = 0;  // how often plain OR-ed frames would pass: the case the line prevents
  for (int round = 0; round < 3000; ++round) {
    const ByteBlock a = randomFrame(rng, 1);
    const ByteBlock b = randomFrame(rng, 2);
    ByteBlock ored(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) ored[i] = a[i] | b[i];
    orPasses += xorOf(ored) == 0;

    BusWire line = lineOf(true);
    const std::int64_t offset = kByteUs * (round % 4);  // from together to 3 bytes apart
    line.push(0, at(0, a));
    line.push(1, at(offset, b));
    const ByteBlock out = takeAll(line, 4000);
    // Tries each start position, since a receiver looks for the header anywhere in the stream, not
    // just where a frame was pushed.
    for (std::size_t s = 0; s + kMeasurementFrameSize <= out.size(); ++s) {
      if (out[s] != 0xAA || out[s + 1] != 0xAA || out[s + 2] != 0x0F) continue;
      EXPECT_NE(xorOf(std::span(out).subspan(s, kMeasurementFrameSize)), 0)
          << "round " << round << " at " << s;
    }
  }
  // Guards the test itself: if plain OR-ing never gave a passing frame, the loop above would prove
  // nothing.
  EXPECT_GT(orPasses, 0);
}

TEST(BusWire, ADroppedSenderStopsAtOnce) {
  BusWire line = lineOf(false);
  line.push(0, at(0, {1, 2, 3, 4}));
  line.push(1, at(1000, {9}));
  EXPECT_EQ(line.take(200), (ByteBlock{1, 2}));
  line.drop(0);
  // takeAll() starts again from time 0, yet bytes 1 and 2 do not come a second time, and 3 and 4
  // went with the drop.
  EXPECT_EQ(takeAll(line, 2000), ByteBlock{9});
  const auto sent = line.takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].sender, 1);
}

TEST(BusWire, ALateEmissionStartsWhereTheLineIs) {
  BusWire line = lineOf(false);
  line.push(0, at(0, {0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(line.take(250), (ByteBlock{0x01, 0x02}));
  // Known only now, though due at 100: what has gone out stays, the rest collides.
  line.push(1, at(100, {0x10}));
  // 01 and 02 are already out, so the late byte meets the third: 03 | 10 = 13. Both emissions
  // count as collided, even the one that had partly left.
  EXPECT_EQ(takeAll(line, 1000), (ByteBlock{0x13, 0x04}));
  EXPECT_EQ(line.collisions(), 2u);
}

}  // namespace
}  // namespace varendal
