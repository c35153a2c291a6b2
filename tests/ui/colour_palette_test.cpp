/*
 * Checks resolveColour() against a table of values, using a palette whose four roles hold four
 * different greys, so that a system colour taken from the wrong one of them shows up as a
 * mismatch.
 */
#include "colour_palette.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

QPalette distinctPalette() {
  QPalette palette;
  palette.setColor(QPalette::Highlight, QColor(1, 1, 1));
  palette.setColor(QPalette::WindowText, QColor(2, 2, 2));
  palette.setColor(QPalette::Base, QColor(3, 3, 3));
  palette.setColor(QPalette::Window, QColor(4, 4, 4));
  return palette;
}

struct ColourCase {
  std::uint32_t value;
  QColor expected;
};

// Fixed colours read from the low byte up: 0x0080FFFF has red 0xFF, green 0xFF and blue 0x80, so
// 255, 255, 128.
const ColourCase kColours[] = {
    {0x80000002, QColor(1, 1, 1)},    // active title bar
    {0x80000007, QColor(2, 2, 2)},    // menu text
    {0x80000009, QColor(3, 3, 3)},    // title-bar text
    {0x8000000A, QColor(4, 4, 4)},    // active border
    {0x8000000B, QColor(4, 4, 4)},    // inactive border
    {0x000000FF, QColor(255, 0, 0)},  // red: the low byte is red
    {0x00008000, QColor(0, 128, 0)},  // green
    {0x0080FF80, QColor(128, 255, 128)}, {0x0080FFFF, QColor(255, 255, 128)},
    {0x00000000, QColor(0, 0, 0)},
};

TEST(ColourPalette, SystemColoursTakeTheirRoleAndFixedColoursReadBlueGreenRed) {
  const QPalette palette = distinctPalette();
  for (const auto& c : kColours) {
    // std::hex prints the value as the table writes it: a failure names 8000000b, not a decimal.
    SCOPED_TRACE(testing::Message() << std::hex << c.value);
    EXPECT_EQ(resolveColour(Colour{c.value}, palette), c.expected);
  }
}

}  // namespace
}  // namespace varendal
