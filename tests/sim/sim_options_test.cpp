/*
 * Feeds argument lists to parseSimOptions and checks the options or the error that come back. A
 * value may follow its option as the next argument or after an equals sign, and both forms are
 * tried. Bad input is reported in the result's error text, which has to name what was wrong.
 */
#include "sim_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace varendal {
namespace {

// Copies the views but not the characters they point to, so the strings behind them must outlive
// the result.
std::vector<std::string_view> argsOf(std::initializer_list<std::string_view> args) { return args; }

TEST(SimOptions, DefaultsAndEveryOption) {
  const auto defaults = parseSimOptions({});
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults.options.sensor.address, 2);
  EXPECT_EQ(defaults.options.sensor.baud, 9600u);
  EXPECT_EQ(defaults.options.sensor.fault, FaultKind::None);
  EXPECT_TRUE(defaults.options.linkPath.empty());

  const auto args = argsOf({"--address", "17", "--baud=2400", "--link", "/tmp/x", "--seed",
                            "4294967295", "--fault=corrupt"});
  const auto parsed = parseSimOptions(args);
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.options.sensor.address, 17);
  EXPECT_EQ(parsed.options.sensor.baud, 2400u);
  EXPECT_EQ(parsed.options.linkPath, "/tmp/x");
  // 4294967295 is the largest 32-bit value; one more is refused in kBad below.
  EXPECT_EQ(parsed.options.sensor.seed, 4294967295u);
  EXPECT_EQ(parsed.options.sensor.fault, FaultKind::Corrupt);
  EXPECT_FALSE(parsed.options.help);
}

TEST(SimOptions, EveryFaultKindByName) {
  for (const auto kind : {FaultKind::None, FaultKind::Split, FaultKind::Merged, FaultKind::Corrupt,
                          FaultKind::Noise, FaultKind::UsbBurst}) {
    // Kept in a named string because args merely points into it; a temporary would be gone before
    // the parse.
    const std::string option = "--fault=" + std::string(faultKindName(kind));
    const auto args = argsOf({option});
    EXPECT_EQ(parseSimOptions(args).options.sensor.fault, kind) << option;
    // The usage text has to list the same names that the parser takes, so a new kind must be added
    // to both.
    EXPECT_NE(simUsage().find(faultKindName(kind)), std::string::npos);
  }
}

struct BadCase {
  std::vector<std::string_view> args;
  const char* complaint;
};
// Values are refused whole, not cut short or wrapped: 2x is not read as 2, nor 256 as 0. An option
// given last without its value has a complaint of its own.
const BadCase kBad[] = {
    {{"--address", "256"}, "--address"},
    {{"--address", "-1"}, "--address"},
    {{"--address=2x"}, "--address"},
    {{"--baud", "9601"}, "--baud"},
    {{"--seed", "4294967296"}, "--seed"},
    {{"--fault", "sometimes"}, "--fault"},
    {{"--link="}, "--link"},
    {{"--seed"}, "wants a value"},
    {{"--speed", "3"}, "unknown option '--speed'"},
    {{"9600"}, "unexpected argument"},
};

TEST(SimOptions, BadOptionsAreNamed) {
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.complaint);
    const auto parsed = parseSimOptions(c.args);
    EXPECT_FALSE(parsed.ok());
    EXPECT_NE(parsed.error.find(c.complaint), std::string::npos) << parsed.error;
  }
}

TEST(SimOptions, HelpAndVersionAreNoticed) {
  const auto help = argsOf({"--seed", "3", "--help"});
  EXPECT_TRUE(parseSimOptions(help).options.help);
  const auto version = argsOf({"--version"});
  const auto parsed = parseSimOptions(version);
  // Asking for the version is no error and does not count as asking for help.
  EXPECT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_TRUE(parsed.options.version);
  EXPECT_FALSE(parsed.options.help);
}

}  // namespace
}  // namespace varendal
