/*
 * Sets two ways of reading a number from a text box side by side. leadingNumberToInt16 takes what
 * it can from the start of the text and gives 0 when there is no number; textToByte wants the
 * whole text to be one number. Both round halves to the even neighbour and give an empty result
 * when out of range.
 */
#include "number_text.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

struct Int16Case {
  const char* text;
  std::optional<std::int16_t> value;
};

TEST(NumberText, LeadingNumberOfThePortBox) {
  const Int16Case cases[] = {
      {"3abc", 3},      {"", 0},         {" 4", 4},
      {"2.5", 2},       {"3.5", 4},      {"-1", -1},
      {"1e1", 10},      {"&H10", 16},    {"99999", {}},
      {"abc", 0},       {"1 2", 12},     {"1.5.5", 2},
      {"&HFFFF", -1},   {"&O17", 15},    {"-32768", -32768},
      {"32767", 32767}, {"32767.5", {}}, {"-32768.5", -32768},
      {"+7", 7},        {"12e", 12},     {"1e999", {}},
      {"0.5", 0},       {"&H", 0},       {"/dev/ttyS0", 0},
      {"\t9\n", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(leadingNumberToInt16(c.text), c.value);
  }
}

struct ByteCase {
  const char* text;
  std::optional<std::uint8_t> value;
};

TEST(NumberText, ByteOfTheAddressBox) {
  const ByteCase cases[] = {
      {"7", 7},      {" 7 ", 7},  {"7.5", 8},    {"6.5", 6},   {"255", 255}, {"-0.4", 0},
      {"256", {}},   {"-1", {}},  {"abc", {}},   {"7a", {}},   {"", {}},     {"  ", {}},
      {"255.5", {}}, {"0", 0},    {"&HFF", 255}, {"1e2", 100}, {"7 7", {}},  {".5", 0},
      {"1.5", 2},    {"300", {}}, {"-", {}},     {".", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(textToByte(c.text), c.value);
  }
}

}  // namespace
}  // namespace varendal
