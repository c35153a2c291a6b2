/*
 * Feeds blocks of bytes to a frame assembler and checks which frames come out, what is dropped and
 * what is held for the next block. A table describes each situation as a list of reads with the
 * expected frames and counts, and one loop plays every row through a fresh assembler. Since held
 * bytes are carried from one read to the next, the order of the reads inside a row matters. A
 * second test pins down which few bytes at a block's end count as the beginning of a frame.
 */
#include "frame_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frames.h"

namespace varendal {
namespace {

// The angles differ from frame to frame, so a lost, doubled or reordered frame shows up in the
// comparison. These constants must stay above the table built from them: within one file, globals
// are initialised from top to bottom.
const ByteBlock kF1 = measurementFrame(2, 100, -100);
const ByteBlock kF2 = measurementFrame(2, 200, -200);
const ByteBlock kF3 = measurementFrame(2, 300, -300);
const ByteBlock kF4 = measurementFrame(2, 400, -400);
const ByteBlock kF5 = measurementFrame(2, 500, -500);
const ByteBlock kF6 = measurementFrame(2, 600, -600);
const ByteBlock kF7 = measurementFrame(2, 700, -700);
const ByteBlock kFailing = measurementFrame(2, 800, -800, false);

// Takes the bytes from `from` up to but not including `to`; both must lie within the block, as
// nothing is checked here.
ByteBlock part(const ByteBlock& b, std::size_t from, std::size_t to) {
  return ByteBlock(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(to));
}

// The check byte is left as it was, so changing any one other byte makes the frame fail its check.
ByteBlock frameWithByte(const ByteBlock& f, std::size_t at, std::uint8_t value) {
  ByteBlock changed = f;
  changed[at] = value;
  return changed;
}

// The start of a frame whose rest never came, made so that it and the first ten bytes of
// kF2 pass the check together.
ByteBlock staleStartPassingWithF2() {
  ByteBlock start{0xAA, 0xAA, 0x0F, 0x00, 0x00};
  // start[4] is still 0 when it is read here, so the new value makes the XOR of the five bytes
  // equal to that of kF2's first ten. Joined, the 15 bytes XOR to 0 and look like a passing frame,
  // although taking them would tear kF2 apart.
  start[4] = xorOf(start) ^ xorOf(std::span(kF2).first(10));
  return start;
}

struct Read {
  ByteBlock bytes;
  // Set for a block that was read because too much was waiting, not because the line went quiet;
  // such a block may end anywhere inside a frame.
  bool atBound = false;
};

struct AssemblyCase {
  const char* name;
  std::vector<Read> reads;
  std::vector<ByteBlock> frames;  // taken, in order
  std::size_t bytesDropped;
  // Counts a read that gives no frame and holds nothing, and a held piece that is given up. Junk
  // beside frames that are kept adds to bytesDropped alone: a held start followed by 12 bytes of
  // junk makes 2, a failing frame inside a long block makes 0.
  std::size_t blocksDropped;
  std::size_t held;  // at the end
};

// Length decides how a block is judged. A quiet block of 16 to 30 bytes must be passing frames
// from its first byte on, with at most a frame's start after them, or it is dropped whole. A
// longer block, or one read at the bound, is searched for frames: 1 + 15 + 14 = 30 bytes lose all
// 30, while 1 + 15 + 15 = 31 bytes lose only the junk byte. A block of exactly 15 bytes that
// begins like a frame is taken even when its check fails.
const AssemblyCase kCases[] = {
    {"a 15-byte block is one frame", {{kF1}}, {kF1}, 0, 0, 0},
    {"a 15-byte block is one frame also when its check fails", {{kFailing}}, {kFailing}, 0, 0, 0},
    {"14 bytes of a frame's start, then silence: held, nothing shown",
     {{part(kF1, 0, 14)}},
     {},
     0,
     0,
     14},
    {"10 bytes, then the other 5 of one frame",
     {{part(kF1, 0, 10)}, {part(kF1, 10, 15)}},
     {kF1},
     0,
     0,
     0},
    {"a frame in three pieces",
     {{part(kF1, 0, 5)}, {part(kF1, 5, 9)}, {part(kF1, 9, 15)}},
     {kF1},
     0,
     0,
     0},
    {"4 frames and 6 bytes, then the other 9 bytes and a frame",
     {{joined({kF1, kF2, kF3, kF4, part(kF5, 0, 6)})}, {joined({part(kF5, 6, 15), kF6})}},
     {kF1, kF2, kF3, kF4, kF5, kF6},
     0,
     0,
     0},
    {"a frame and the first byte of the next, then the other 14",
     {{joined({kF1, part(kF2, 0, 1)})}, {part(kF2, 1, 15)}},
     {kF1, kF2},
     0,
     0,
     0},
    {"16 bytes with junk first are dropped", {{joined({ByteBlock{0x00}, kF1})}}, {}, 16, 1, 0},
    {"16 bytes with junk last are dropped", {{joined({kF1, ByteBlock{0x00}})}}, {}, 16, 1, 0},
    {"14 bytes that do not begin like a frame are dropped", {{part(kF1, 1, 15)}}, {}, 14, 1, 0},
    {"30 bytes with a failing second piece are dropped", {{joined({kF1, kFailing})}}, {}, 30, 1, 0},
    {"a held start, then a junk block: the start dropped, the block judged alone",
     {{part(kF1, 0, 5)}, {ByteBlock(12, 0x55)}},
     {},
     17,
     2,
     0},
    {"a held start and junk shorter than a frame wait together until the next block",
     {{part(kF1, 0, 5)}, {ByteBlock(7, 0x55)}, {kF2}},
     {kF2},
     12,
     1,
     0},
    {"a held start, then a block that is frames and a start of its own",
     {{part(kF1, 0, 5)}, {joined({kF2, part(kF3, 0, 4)})}},
     {kF2},
     5,
     1,
     4},
    {"a held start, then the 15 bytes that finish it and begin the next",
     {{part(kF1, 0, 5)}, {joined({part(kF1, 5, 15), part(kF2, 0, 5)})}},
     {kF1},
     0,
     0,
     5},
    {"a held start, then a 15-byte frame failing its check: that frame alone",
     {{part(kF1, 0, 5)}, {kFailing}},
     {kFailing},
     5,
     1,
     0},
    {"a held AA, then a whole frame: the frame alone", {{ByteBlock{0xAA}}, {kF1}}, {kF1}, 1, 1, 0},
    {"a stale start that passes with the next frame's first bytes: the frame alone",
     {{staleStartPassingWithF2()}, {kF2}},
     {kF2},
     5,
     1,
     0},
    {"14 bytes held, then a frame of its own: the held piece is a dropped block",
     {{part(kF1, 0, 14)}, {kF2}},
     {kF2},
     14,
     1,
     0},
    {"30 bytes that hold a frame off its place are still dropped whole",
     {{joined({ByteBlock{0x55}, kF1, part(kF2, 0, 14)})}},
     {},
     30,
     1,
     0},
    {"31 bytes are searched: a junk byte costs only itself",
     {{joined({ByteBlock{0x55}, kF1, kF2})}},
     {kF1, kF2},
     1,
     0,
     0},
    {"a full line stopped before the bound: one junk byte in the middle costs only itself",
     {{joined({kF1, kF2, kF3, ByteBlock{0x55}, kF4, kF5, kF6})}},
     {kF1, kF2, kF3, kF4, kF5, kF6},
     1,
     0,
     0},
    {"a long quiet block with a failing frame loses that frame only",
     {{joined({kF1, kFailing, kF2})}},
     {kF1, kF2},
     15,
     0,
     0},
    {"a long quiet block ending in a frame's start holds it",
     {{joined({kF1, ByteBlock{0x55}, kF2, part(kF3, 0, 4)})}, {part(kF3, 4, 15)}},
     {kF1, kF2, kF3},
     1,
     0,
     0},
    {"a held start finished by a long block with junk is searched with it",
     {{part(kF1, 0, 5)}, {joined({part(kF1, 5, 15), kF2, ByteBlock{0x55}, kF3})}},
     {kF1, kF2, kF3},
     1,
     0,
     0},
    {"a held start that a long block does not finish is a dropped block",
     {{part(kF1, 0, 5)}, {joined({kF2, ByteBlock{0x55}, kF3, kF4})}},
     {kF2, kF3, kF4},
     6,
     1,
     0},
    {"31 bytes of junk are one dropped block", {{ByteBlock(31, 0x55)}}, {}, 31, 1, 0},
    {"a full line read at the bound ending inside frames",
     {{joined({kF1, kF2, kF3, kF4, part(kF5, 0, 7)}), true},
      {joined({part(kF5, 7, 15), kF6, part(kF7, 0, 3)}), true},
      {part(kF7, 3, 15)}},
     {kF1, kF2, kF3, kF4, kF5, kF6, kF7},
     0,
     0,
     0},
    {"one junk byte on a full line costs only itself",
     {{joined({kF1, ByteBlock{0x55}, kF2, part(kF3, 0, 4)}), true}, {part(kF3, 4, 15), true}},
     {kF1, kF2, kF3},
     1,
     0,
     0},
    {"a changed byte on a full line costs the frame it hit",
     {{joined({kF1, frameWithByte(kF2, 7, 0x00), kF3, part(kF4, 0, 9)}), true}, {part(kF4, 9, 15)}},
     {kF1, kF3, kF4},
     15,
     0,
     0},
    {"a failing frame on a full line is dropped",
     {{joined({kF1, kFailing, kF2}), true}},
     {kF1, kF2},
     15,
     0,
     0},
    {"a full line of junk gives nothing", {{ByteBlock(4100, 0x55), true}}, {}, 4100, 1, 0},
    {"a held start given up by a read at the bound is a dropped block",
     {{part(kF1, 0, 5)}, {joined({kF2, kF3, part(kF4, 0, 3)}), true}},
     {kF2, kF3},
     5,
     1,
     3},
    {"junk at the bound ends in the start of a frame: that start is held",
     {{joined({ByteBlock(20, 0x55), part(kF1, 0, 2)}), true}, {part(kF1, 2, 15)}},
     {kF1},
     20,
     0,
     0},
};

TEST(FrameAssembler, BlocksGiveTheirFramesInOrderAndCountWhatIsDropped) {
  for (const AssemblyCase& c : kCases) {
    SCOPED_TRACE(c.name);
    FrameAssembler assembler;
    std::vector<ByteBlock> frames;
    std::size_t dropped = 0;
    std::size_t blocksDropped = 0;
    std::size_t read = 0;
    for (const Read& r : c.reads) {
      const AssembledBlock got = assembler.take(r.bytes, r.atBound);
      // Copied into blocks of their own, so the comparison after the loop does not depend on what
      // later reads do.
      for (const FrameBytes& f : got.frames) frames.emplace_back(f.begin(), f.end());
      dropped += got.bytesDropped;
      blocksDropped += got.blocksDropped;
      read += r.bytes.size();
      EXPECT_EQ(got.tailHeld, assembler.heldBytes() > 0);
      // Every byte read is in a frame, dropped, or held.
      EXPECT_EQ(frames.size() * kMeasurementFrameSize + dropped + assembler.heldBytes(), read);
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(dropped, c.bytesDropped);
    EXPECT_EQ(blocksDropped, c.blocksDropped);
    EXPECT_EQ(assembler.heldBytes(), c.held);
  }
}

TEST(FrameAssembler, OnlyTheStartOfAFrameIsHeld) {
  const std::pair<ByteBlock, bool> cases[] = {
      {{0xAA}, true},
      {{0xAA, 0xAA}, true},
      {{0xAA, 0xAA, 0x0F}, true},
      {{0xAA, 0xAA, 0x0F, 0x12, 0x34}, true},
      {{0xAA, 0x0F}, false},
      {{0xAA, 0xAA, 0x10}, false},
      {{0x55}, false},
  };
  for (const auto& [bytes, held] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    FrameAssembler assembler;
    // The 15 bytes of kF1 and the short tail stay below 31, so the block is not searched: a tail
    // that cannot begin a frame costs kF1 as well. With AA 0F all 17 bytes go, with AA AA 0F the
    // frame is taken and 3 bytes are held. The bytes after 0F are free, as the row with 12 34
    // shows.
    const AssembledBlock got = assembler.take(joined({kF1, bytes}), false);
    EXPECT_EQ(got.frames.size(), held ? 1u : 0u);
    EXPECT_EQ(got.tailHeld, held);
    EXPECT_EQ(assembler.heldBytes(), held ? bytes.size() : 0u);
  }
}

}  // namespace
}  // namespace varendal
