/*
 * Builds 15-byte measurement frames and checks what decodeMeasurement reads from them, together
 * with the texts made for angles, bytes and the verdict. Values are high byte first: address in
 * byte 3, unsigned raw values in bytes 5 to 8, signed angles in bytes 9 to 12. Byte 14 is the XOR
 * of the bytes before it. A wrong check byte only clears checkOk; the values are still decoded.
 */
#include "measurement_frame.h"

#include <gtest/gtest.h>

#include <array>

namespace varendal {
namespace {

using Frame = std::array<std::uint8_t, kMeasurementFrameSize>;

// A passing frame with the given angle bytes and address.
Frame frameWith(std::uint8_t address, std::uint8_t xHi, std::uint8_t xLo, std::uint8_t yHi,
                std::uint8_t yLo) {
  Frame f{0xAA, 0xAA, 0x0F, address, 0xA1, 0x12, 0x34, 0xFE, 0xDC, xHi, xLo, yHi, yLo, 0x00, 0};
  // Comes after the other bytes are set because it sums them up. A test that changes a byte later
  // has to work it out again, or checkOk turns false.
  f[14] = xorOf(std::span(f).first(14));
  return f;
}

struct AngleCase {
  std::uint8_t hi, lo;
  std::int32_t centi;
  const char* text;
};
// Angles are 16-bit two's complement: FB 2E is 64,302, less 65,536 is -1234. The row for -1 guards
// the sign of angles under one degree, where the whole part is 0 and carries none.
const AngleCase kAngles[] = {
    {0x7F, 0xFF, 32767, "327.67"}, {0x80, 0x00, -32768, "-327.68"}, {0xFF, 0xFF, -1, "-0.01"},
    {0x00, 0x00, 0, "0.00"},       {0x00, 0x05, 5, "0.05"},         {0x00, 0x64, 100, "1.00"},
    {0xFF, 0x9C, -100, "-1.00"},   {0x04, 0xD2, 1234, "12.34"},     {0xFB, 0x2E, -1234, "-12.34"},
};

// The other axis is held at zero, so mixing up the bytes of x and y would show.
TEST(MeasurementFrame, SignedAnglesOnBothAxes) {
  for (const auto& c : kAngles) {
    SCOPED_TRACE(c.text);
    const Measurement x = decodeMeasurement(frameWith(2, c.hi, c.lo, 0, 0));
    EXPECT_EQ(x.xCenti, c.centi);
    EXPECT_EQ(formatAngle(x.xCenti), c.text);
    const Measurement y = decodeMeasurement(frameWith(2, 0, 0, c.hi, c.lo));
    EXPECT_EQ(y.yCenti, c.centi);
    EXPECT_TRUE(y.checkOk);
  }
}

TEST(MeasurementFrame, RawValuesAreUnsignedAndAddressIsByteThree) {
  Frame f = frameWith(37, 0, 0, 0, 0);
  f[5] = 0xFF, f[6] = 0xFF, f[7] = 0x80, f[8] = 0x01;
  f[14] = xorOf(std::span(f).first(14));
  const Measurement m = decodeMeasurement(f);
  EXPECT_EQ(m.xRaw, 65535);
  EXPECT_EQ(m.yRaw, 0x8001);
  EXPECT_EQ(m.address, 37);
  EXPECT_TRUE(m.checkOk);
}

// The XOR of fourteen zeros is zero, which matches the last byte. The decoder therefore does not
// look at the AA AA start or the kind; checkOk says nothing about them.
TEST(MeasurementFrame, FifteenZeroBytesPass) {
  const Measurement m = decodeMeasurement(Frame{});
  EXPECT_EQ(m, (Measurement{0, 0, 0, 0, 0, true}));
}

TEST(MeasurementFrame, AnySingleChangedByteFailsButValuesFollowTheBytes) {
  const Frame good = frameWith(2, 0x04, 0xD2, 0xFB, 0x2E);
  for (std::size_t i = 0; i < good.size(); ++i) {
    SCOPED_TRACE(i);
    Frame bad = good;
    // One flipped bit flips the same bit of the XOR, so it can't go unnoticed, whether it sits in
    // the data or in the check byte itself.
    bad[i] ^= 0x01;
    const Measurement m = decodeMeasurement(bad);
    EXPECT_FALSE(m.checkOk);
    EXPECT_EQ(m.address, bad[3]);
    EXPECT_EQ(m.xRaw, bad[5] * 256 + bad[6]);
    EXPECT_EQ(m.xCenti, bad[9] * 256 + bad[10]);
    // Flipping the lowest bit of byte 11 or 12 leaves the sign bit of y set, so 65,536 is taken
    // off in each round.
    EXPECT_EQ(m.yCenti, bad[11] * 256 + bad[12] - 65536);
  }
}

// The mark is a string, not a char, since the Arabic one takes two bytes in UTF-8.
TEST(MeasurementFrame, AngleUsesTheGivenDecimalMark) {
  EXPECT_EQ(formatAngle(-1234, ","), "-12,34");
  EXPECT_EQ(formatAngle(7, "٫"), "0٫07");
}

// Each byte brings its own blank, the last one too, so 15 bytes give 15 blanks and no bytes give
// an empty text.
TEST(MeasurementFrame, HexDumpHasNoLeadingZerosAndATrailingBlank) {
  const std::uint8_t bytes[] = {0xAA, 0xAA, 0x04, 0x02, 0x00, 0x0A};
  EXPECT_EQ(hexDump(bytes), "AA AA 4 2 0 A ");
  EXPECT_EQ(hexDump({}), "");
  const std::string fifteen = hexDump(frameWith(2, 0, 0, 0, 0));
  EXPECT_EQ(std::count(fifteen.begin(), fifteen.end(), ' '), 15);
  EXPECT_EQ(fifteen.back(), ' ');
}

TEST(MeasurementFrame, VerdictTexts) {
  EXPECT_EQ(verdictText(true), "数据校验正确");
  EXPECT_EQ(verdictText(false), "数据校验错误");
}

}  // namespace
}  // namespace varendal
