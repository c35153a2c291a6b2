/*
 * Checks the two forms in which a sensor's output is built, the text line and the binary frame,
 * against bytes written out by hand.
 */
#include "sensor_output.h"

#include <gtest/gtest.h>

#include <string>

#include "measurement_frame.h"

namespace varendal {
namespace {

struct LineCase {
  Tilt angle;
  const char* text;
};
// Angles are in hundredths of a degree. The sign takes up padding, so the width holds, and it is
// kept when the whole part is 0, as in -0.45.
const LineCase kLines[] = {
    {{123, -45}, "X=    1.23 Y=   -0.45\r\n"},
    {{0, 0}, "X=    0.00 Y=    0.00\r\n"},
    {{-32768, 32767}, "X= -327.68 Y=  327.67\r\n"},
    {{100000, -100000}, "X=  327.67 Y= -327.68\r\n"},  // clamped like the frame's 16 bits
};

TEST(SensorOutput, TextLineHasAFixedWidth) {
  for (const auto& c : kLines) {
    SCOPED_TRACE(c.text);
    const ByteBlock line = buildTextLine(c.angle);
    EXPECT_EQ(std::string(line.begin(), line.end()), c.text);
  }
}

TEST(SensorOutput, FrameCarriesItsFieldsBigEndian) {
  // The first pair becomes the raw counts: 32768 - 10 * 100 is 31768, or 0x7C18, and 32768 + 10 *
  // 200 is 34768, or 0x87D0. The second pair is sent as it is in two's complement, so -1 is
  // 0xFFFF.
  const ByteBlock f = buildSensorFrame(0x21, 0xA1, {-100, 200}, {-1, 32767}, 0x00);
  const ByteBlock expected = {0xAA, 0xAA, 0x0F, 0x21, 0xA1, 0x7C, 0x18,
                              0x87, 0xD0, 0xFF, 0xFF, 0x7F, 0xFF, 0x00};
  ASSERT_EQ(f.size(), kMeasurementFrameSize);
  EXPECT_EQ(ByteBlock(f.begin(), f.begin() + 14), expected);
  EXPECT_EQ(xorOf(f), 0);
}

}  // namespace
}  // namespace varendal
