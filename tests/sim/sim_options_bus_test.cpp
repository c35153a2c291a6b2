// The command line of varendal-sim for a bus of sensors.
#include <gtest/gtest.h>

#include <vector>

#include "sim_options.h"

namespace varendal {
namespace {

struct GoodBus {
  std::vector<std::string_view> args;
  std::vector<std::uint8_t> addresses;
  int turnaroundMs;
};
// A range includes both ends, and the order given is kept. A repeated address counts once, at its
// first place, so 3,1,3 becomes 3 and 1. The first row gives no turnaround and so shows its
// default, 1 ms.
const GoodBus kGoodBuses[] = {
    {{"--bus", "1,2,5-8"}, {1, 2, 5, 6, 7, 8}, 1},
    {{"--bus=3,1,3", "--turnaround-ms", "0"}, {3, 1}, 0},
    {{"--turnaround-ms=20", "--bus", "255"}, {255}, 20},
};

TEST(SimBusOptions, TheListAndTheTurnaround) {
  for (const auto& c : kGoodBuses) {
    SCOPED_TRACE(c.args[0]);
    const auto parsed = parseSimOptions(c.args);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.options.busAddresses, c.addresses);
    EXPECT_EQ(parsed.options.turnaroundMs, c.turnaroundMs);
  }
  EXPECT_TRUE(parseSimOptions({}).options.busAddresses.empty());
}

struct BadBus {
  std::vector<std::string_view> args;
  const char* complaint;
};
// A range must not run backwards, an address has to fit in a byte, and an empty item or list is
// refused. The last two rows are about combinations: a turnaround needs a bus, and a single
// address contradicts one.
const BadBus kBadBuses[] = {
    {{"--bus", "5-x"}, "--bus wants"},
    {{"--bus", "8-5"}, "--bus wants"},
    {{"--bus", "256"}, "--bus wants"},
    {{"--bus", "1,,2"}, "--bus wants"},
    {{"--bus="}, "--bus wants"},
    {{"--bus", "1", "--turnaround-ms", "1001"}, "--turnaround-ms wants"},
    {{"--turnaround-ms", "2"}, "goes with --bus"},
    {{"--bus", "1,2", "--address", "3"}, "does not go with --bus"},
};

TEST(SimBusOptions, BadBusOptionsAreNamed) {
  for (const auto& c : kBadBuses) {
    SCOPED_TRACE(c.complaint);
    const auto parsed = parseSimOptions(c.args);
    EXPECT_FALSE(parsed.ok());
    // The row's words are looked for within the message, so its wording may change around them.
    EXPECT_NE(parsed.error.find(c.complaint), std::string::npos) << parsed.error;
  }
}

}  // namespace
}  // namespace varendal
