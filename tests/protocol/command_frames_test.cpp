/*
 * Checks the bytes sent to the sensor, first against frames written out in full and then by rule
 * over every address. A command frame is AA AA, the kind 04, the address, the code, a check byte
 * and a closing zero; the address frame is of kind 05. The code list and the speed table are
 * compared with values written here, so a change on either side shows up.
 */
#include "command_frames.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <set>

namespace varendal {
namespace {

struct FrameCase {
  std::uint8_t address, code;
  ByteBlock bytes;
};

// Worked check byte: 04 ^ 02 ^ A1 = A7. Code B7 is the exception in length, with a second zero
// after the check byte.
TEST(CommandFrames, KindFourBytes) {
  const FrameCase cases[] = {
      {2, 0xA1, {0xAA, 0xAA, 0x04, 0x02, 0xA1, 0xA7, 0x00}},
      {0, 0x01, {0xAA, 0xAA, 0x04, 0x00, 0x01, 0x05, 0x00}},
      {2, 0xB7, {0xAA, 0xAA, 0x04, 0x02, 0xB7, 0xB1, 0x00, 0x00}},
      {255, 0xF1, {0xAA, 0xAA, 0x04, 0xFF, 0xF1, 0x0A, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.address) << "/" << int(c.code));
    EXPECT_EQ(buildCommandFrame(c.address, c.code), c.bytes);
  }
}

TEST(CommandFrames, CheckByteIsKindXorAddressXorCodeForEveryAddress) {
  for (const std::uint8_t code : kCommandCodes) {
    for (int address = 0; address <= 255; ++address) {
      const ByteBlock frame = buildCommandFrame(address, code);
      // ASSERT stops at the first wrong frame; with 26 codes and 256 addresses a broken rule would
      // otherwise report thousands of failures.
      ASSERT_EQ(frame.size(), code == 0xB7 ? 8u : 7u);
      ASSERT_EQ(frame[5], 0x04 ^ address ^ code);
      ASSERT_EQ(frame.back(), 0x00);
    }
  }
}

// The address stands in the frame twice, so it cancels out of the XOR: 05 ^ 07 ^ FF ^ 07 = FA.
// That is why byte 6 is the same for all 256 addresses.
TEST(CommandFrames, AddressFrame) {
  EXPECT_EQ(buildAddressFrame(7), (ByteBlock{0xAA, 0xAA, 0x05, 0x07, 0xFF, 0x07, 0xFA, 0x00}));
  for (int address = 0; address <= 255; ++address) {
    const ByteBlock frame = buildAddressFrame(address);
    ASSERT_EQ(frame.size(), 8u);
    ASSERT_EQ(frame[3], address);
    ASSERT_EQ(frame[5], address);
    ASSERT_EQ(frame[6], 0xFA);
  }
}

// Every code the window may tell the sensor, written out by hand; 0xB5 is not one of them.
const std::uint8_t kDescribedCodes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0xA0, 0xA1, 0xB0, 0xB1,
                                        0xB2, 0xB3, 0xB4, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB,
                                        0xBC, 0xBD, 0xBE, 0xD0, 0xD1, 0xD2, 0xF0, 0xF1};

TEST(CommandFrames, WireCodesAreTheDescribedCodesEachOnce) {
  const std::set<std::uint8_t> distinct(kCommandCodes.begin(), kCommandCodes.end());
  // A set swallows repeats, so comparing the sizes is what catches a code listed twice.
  EXPECT_EQ(distinct.size(), kCommandCodes.size());
  EXPECT_EQ(distinct,
            std::set<std::uint8_t>(std::begin(kDescribedCodes), std::end(kDescribedCodes)));
  // The comparison above would still pass if B5 were added to both lists; this line would not.
  EXPECT_FALSE(distinct.contains(0xB5));
}

struct SpeedCase {
  std::uint8_t code;
  std::optional<int> framesPerSecond;
};

// 00 and 06 are the neighbours on either side of the valid range 01 to 05, and A1 is a command
// code that is no speed. These give an empty result, not a default rate.
TEST(CommandFrames, SpeedCodesAskForTheirFramesPerSecond) {
  const SpeedCase cases[] = {{0x00, std::nullopt},
                             {0x01, 1},
                             {0x02, 5},
                             {0x03, 10},
                             {0x04, 25},
                             {0x05, 50},
                             {0x06, std::nullopt},
                             {0xA1, std::nullopt},
                             {0xFF, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.code));
    EXPECT_EQ(framesPerSecondOfSpeed(c.code), c.framesPerSecond);
  }
}

}  // namespace
}  // namespace varendal
