#include "command_frames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace varendal {
namespace {

struct FrameCase {
  std::uint8_t address, code;
  ByteBlock bytes;
};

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
  for (const auto& button : commandButtons()) {
    for (int address = 0; address <= 255; ++address) {
      const ByteBlock frame = buildCommandFrame(address, button.code);
      ASSERT_EQ(frame.size(), button.code == 0xB7 ? 8u : 7u);
      ASSERT_EQ(frame[5], 0x04 ^ address ^ button.code);
      ASSERT_EQ(frame.back(), 0x00);
    }
  }
}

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

TEST(CommandFrames, ButtonTableMatchesTheWindow) {
  const auto buttons = commandButtons();
  ASSERT_EQ(buttons.size(), 27u);
  int enabled = 0;
  std::set<std::string_view> names;
  std::set<std::string> polling;
  for (const auto& b : buttons) {
    enabled += b.enabled;
    names.insert(b.name);
    if (b.startsPolling) polling.insert(std::string(b.name));
    EXPECT_NE(b.code, 0xB5) << b.name;
  }
  EXPECT_EQ(enabled, 18);
  EXPECT_EQ(names.size(), buttons.size());
  EXPECT_EQ(polling, (std::set<std::string>{"Danci", "LX_shuchu", "KS_biaoding"}));
}

TEST(CommandFrames, ContinuousOutputAndStartCalibrationShareTheirCode) {
  std::uint8_t continuous = 0, calibration = 1;
  for (const auto& b : commandButtons()) {
    if (b.name == "LX_shuchu") continuous = b.code;
    if (b.name == "KS_biaoding") calibration = b.code;
  }
  EXPECT_EQ(continuous, 0xA1);
  EXPECT_EQ(calibration, continuous);
}

}  // namespace
}  // namespace varendal
