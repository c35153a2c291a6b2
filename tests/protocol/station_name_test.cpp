/*
 * Tries isValidStationName on names at the length limits of 1 and 64 and on characters that must
 * be refused.
 */
#include "station_name.h"

#include <gtest/gtest.h>

#include <string>

namespace varendal {
namespace {

struct NameCase {
  // A std::string, so that the row with a NUL keeps its three bytes; a C string would end at "a",
  // which is valid.
  std::string name;
  bool valid;
};

const NameCase kNames[] = {
    {"ridge-7", true},
    {"North_1", true},
    {"2", true},
    {std::string(64, 'x'), true},
    {std::string(65, 'x'), false},
    {"", false},
    {"a/b", false},  // a topic level
    {"a+b", false},
    {"a#", false},  // wildcards
    {"a b", false},
    {"北坡", false},  // letters beyond ASCII
    {"a.b", false},
    {std::string("a\0b", 3), false},
};

TEST(StationName, TheRuleHoldsForEachCharacterAndTheLength) {
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidStationName(c.name), c.valid);
  }
  // Keeps the function usable in constant expressions.
  static_assert(isValidStationName("s1"));
}

}  // namespace
}  // namespace varendal
