/*
 * Holds the list from commandButtons() against two references: the wire codes in kCommandCodes and
 * the table kDescribed. The first test groups button names by code and compares both directions,
 * so neither a code without a button nor a button without a code gets through. The second goes
 * through list and table in step and compares name, code, start-up state and polling.
 */
#include "command_buttons.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "command_frames.h"

namespace varendal {
namespace {

// The window's command buttons as the operator knows them: name, code, enabled at
// start-up, and whether sending starts the receive cycle.
struct DescribedButton {
  const char* name;
  std::uint8_t code;
  bool enabled;
  // True for the two codes 0xA0 and 0xA1, which three buttons send.
  bool startsPolling;
};

// The order counts: row i is compared with buttons[i], so a button added or moved in the list must
// be added or moved here too.
const DescribedButton kDescribed[] = {
    {"sudu1", 0x01, true, false},     {"sudu2", 0x02, true, false},
    {"sudu3", 0x03, true, false},     {"sudu4", 0x04, true, false},
    {"sudu5", 0x05, true, false},     {"Danci", 0xA0, true, true},
    {"LX_shuchu", 0xA1, true, true},  {"KS_biaoding", 0xA1, true, true},
    {"X_zuida", 0xB0, false, false},  {"X_zuixiao", 0xB1, false, false},
    {"Y_zuida", 0xB2, false, false},  {"Y_zuixiao", 0xB3, false, false},
    {"JL_max", 0xB4, false, false},   {"X0_zheng", 0xB6, true, false},
    {"X0_fu", 0xB7, true, false},     {"X1_zheng", 0xB8, false, false},
    {"X1_fu", 0xB9, false, false},    {"Y0_zheng", 0xBA, true, false},
    {"Y0_fu", 0xBB, true, false},     {"Y1_zheng", 0xBC, false, false},
    {"Y1_fu", 0xBD, false, false},    {"JL_lingdian", 0xBE, true, false},
    {"XX_0", 0xD0, true, false},      {"YY_0", 0xD1, true, false},
    {"HF_shezhi", 0xD2, true, false}, {"ASCII", 0xF0, true, false},
    {"Hexx", 0xF1, true, false},
};

TEST(CommandButtons, EveryWireCodeHasItsButtonAndEveryButtonAWireCode) {
  std::map<std::uint8_t, std::set<std::string>> buttonsOfCode;
  for (const CommandButton& b : commandButtons()) buttonsOfCode[b.code].insert(b.name);
  const std::set<std::uint8_t> wire(kCommandCodes.begin(), kCommandCodes.end());
  for (const std::uint8_t code : kCommandCodes) {
    SCOPED_TRACE(int(code));
    // Continuous output and start calibration are two buttons that send the same code.
    const std::size_t expected = code == code::kContinuousOutput ? 2 : 1;
    // For a code that no button sends, operator[] inserts an empty set, so the size is 0 and the
    // check fails instead of crashing.
    EXPECT_EQ(buttonsOfCode[code].size(), expected);
  }
  EXPECT_EQ(buttonsOfCode[code::kContinuousOutput],
            (std::set<std::string>{"LX_shuchu", "KS_biaoding"}));
  for (const auto& [code, names] : buttonsOfCode) {
    EXPECT_TRUE(wire.contains(code)) << int(code) << " is sent but is no wire code";
  }
}

TEST(CommandButtons, CodesStatesAndPollingAsDescribed) {
  const auto buttons = commandButtons();
  // Fatal on purpose: the loop indexes kDescribed with the list's positions and would run past its
  // end if the list were longer.
  ASSERT_EQ(buttons.size(), std::size(kDescribed));
  std::set<std::string> names;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const DescribedButton& d = kDescribed[i];
    SCOPED_TRACE(d.name);
    EXPECT_STREQ(buttons[i].name, d.name);
    EXPECT_EQ(buttons[i].code, d.code);
    EXPECT_EQ(buttons[i].enabled, d.enabled);
    EXPECT_EQ(buttons[i].startsPolling, d.startsPolling);
    names.insert(buttons[i].name);
  }
  // A set drops duplicates, so equal sizes mean that no two buttons share a name.
  EXPECT_EQ(names.size(), buttons.size());
}

}  // namespace
}  // namespace varendal
