/*
 * Feeds FrameScanner blocks of bytes as a serial line might deliver them and checks which 15-byte
 * frames come back. The helpers build a frame whose check byte fits, then glue, cut or spoil such
 * blocks. Bytes go in through push(), next() hands out one frame per call until it has none to
 * give, and buffered() shows how much the scanner still holds.
 */
#include "frame_scanner.h"

#include <gtest/gtest.h>

#include <vector>

namespace varendal {
namespace {

// A sensor frame: AA AA 0F, address, output code, angles, status, check byte.
ByteBlock frame(std::uint8_t address, std::uint8_t angle = 0x12) {
  ByteBlock f{0xAA, 0xAA, 0x0F,  address, 0xA0, 0x80, 0x10, 0x7F,
              0xF0, 0x00, angle, 0xFF,    0xFE, 0x00, 0x00};
  // The check byte is the xor of the 14 bytes before it, so all 15 together xor to zero. It is
  // filled in last because the address and the angle count towards it.
  f[14] = xorOf(std::span(f).first(14));
  return f;
}

ByteBlock join(std::initializer_list<ByteBlock> parts) {
  ByteBlock all;
  for (const ByteBlock& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

ByteBlock piece(const ByteBlock& bytes, std::size_t from, std::size_t to) {
  return ByteBlock(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                   bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

ByteBlock badCheck(ByteBlock f) {
  // One flipped bit makes the 15 bytes xor to 0x40 instead of zero.
  f[14] ^= 0x40;
  return f;
}

struct ScanCase {
  const char* name;
  std::vector<ByteBlock> pushes;
  std::vector<int> addresses;  // of the frames found, in order
};

// Fifteen zero bytes xor to zero just as a passing frame does, so that row needs the scanner to
// turn them down on other grounds.
const ScanCase kCases[] = {
    {"one whole frame", {frame(37)}, {37}},
    {"garbage before the frame", {join({{0x13, 0x57, 0x9B, 0x01, 0x42}, frame(5)})}, {5}},
    {"frame split over three reads",
     {piece(frame(9), 0, 4), piece(frame(9), 4, 11), piece(frame(9), 11, 15)},
     {9}},
    {"two frames in one read", {join({frame(1), frame(200)})}, {1, 200}},
    {"failing frame then a passing one", {join({badCheck(frame(3)), frame(4)})}, {4}},
    {"failing frame only", {badCheck(frame(3))}, {}},
    {"fifteen zero bytes are a line in break", {ByteBlock(15, 0x00)}, {}},
    {"fourteen bytes are not yet a frame", {piece(frame(8), 0, 14)}, {}},
    {"garbage read apart from the frame after it",
     {{0x13, 0x57, 0x9B}, ByteBlock(40, 0xC3), frame(77)},
     {77}},
};

TEST(FrameScanner, FindsPassingFramesAtAnyOffset) {
  for (const ScanCase& c : kCases) {
    SCOPED_TRACE(c.name);
    FrameScanner scanner;
    std::vector<int> found;
    for (const ByteBlock& bytes : c.pushes) {
      // The scanner is drained after each push, because one read can complete two frames, as with
      // addresses 1 and 200. Index 3 of a frame is its address.
      scanner.push(bytes);
      while (const auto f = scanner.next()) found.push_back((*f)[3]);
    }
    EXPECT_EQ(found, c.addresses);
  }
}

TEST(FrameScanner, FoundFrameHoldsTheBytesAsReceived) {
  FrameScanner scanner;
  scanner.push(join({{0x01, 0x02}, frame(37, 0x55)}));
  const auto f = scanner.next();
  ASSERT_TRUE(f.has_value());
  const ByteBlock expected = frame(37, 0x55);
  EXPECT_TRUE(std::equal(f->begin(), f->end(), expected.begin()));
  EXPECT_EQ(scanner.buffered(), 0u);
}

TEST(FrameScanner, KeepsOnlyAPossibleFrameStartOfEndlessGarbage) {
  FrameScanner scanner;
  for (int i = 0; i < 100; ++i) {
    scanner.push(ByteBlock(64, 0xC3));  // an odd count of C3 never xors to zero
    EXPECT_FALSE(scanner.next().has_value());
  }
  // 6400 bytes went in and 14 stay: one short of a frame, the longest tail that could still begin
  // one.
  EXPECT_EQ(scanner.buffered(), kMeasurementFrameSize - 1);
  // The kept bytes still join up with what comes next.
  const ByteBlock f = frame(12);
  scanner.push(f);
  const auto found = scanner.next();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ((*found)[3], 12);
}

// The pushes of 7 and 8 bytes would add up to the whole frame for address 6. With the first 7
// forgotten, the 8 left are too few for a frame.
TEST(FrameScanner, ClearForgetsAPartFrame) {
  FrameScanner scanner;
  const ByteBlock f = frame(6);
  scanner.push(std::span(f).first(7));
  scanner.clear();
  scanner.push(std::span(f).subspan(7));
  EXPECT_FALSE(scanner.next().has_value());
}

}  // namespace
}  // namespace varendal
