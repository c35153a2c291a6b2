/*
 * Checks how SearchPlan turns port candidates and the user's choice of port and speeds into a list
 * of steps, one for each port and speed to try. The choice only filters: ports keep the
 * candidates' order, and speeds follow the plan's own order. A further test pins the order in
 * which sensor addresses are tried.
 */
#include "search_plan.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace varendal {
namespace {

const QList<PortCandidate> kPorts = {{"1", "/dev/ttyS0"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"}};

// An empty devicePath means all ports; otherwise it must equal a candidate's device path.
struct PlanCase {
  const char* name;
  QString devicePath;
  QList<int> bauds;
  std::vector<std::pair<const char*, int>> steps;  // port text, baud
};

// Speeds run 9600, 19200, 38400, 4800, 2400, 1200, whatever order they were chosen in: {1200,
// 19200, 9600} gives 9600, 19200, 1200. All speeds of one port come before the next port. An
// unknown speed or port gives an empty plan.
const PlanCase kCases[] = {
    {"every port and speed",
     "",
     {1200, 2400, 4800, 9600, 19200, 38400},
     {{"1", 9600},
      {"1", 19200},
      {"1", 38400},
      {"1", 4800},
      {"1", 2400},
      {"1", 1200},
      {"/dev/ttyUSB0", 9600},
      {"/dev/ttyUSB0", 19200},
      {"/dev/ttyUSB0", 38400},
      {"/dev/ttyUSB0", 4800},
      {"/dev/ttyUSB0", 2400},
      {"/dev/ttyUSB0", 1200}}},
    {"one port", "/dev/ttyUSB0", {38400, 9600}, {{"/dev/ttyUSB0", 9600}, {"/dev/ttyUSB0", 38400}}},
    {"some speeds keep the search order, not the order chosen",
     "",
     {1200, 19200, 9600},
     {{"1", 9600},
      {"1", 19200},
      {"1", 1200},
      {"/dev/ttyUSB0", 9600},
      {"/dev/ttyUSB0", 19200},
      {"/dev/ttyUSB0", 1200}}},
    {"a speed outside the baud table", "", {57600, 115200}, {}},
    {"no speed", "", {}, {}},
    {"a port that is not a candidate", "/dev/ttyACM0", {9600}, {}},
};

TEST(SearchPlan, StepsFollowTheChoiceInSearchOrder) {
  for (const PlanCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const SearchPlan plan(kPorts, {c.devicePath, c.bauds});
    std::vector<std::pair<std::string, int>> steps;
    for (const SearchStep& s : plan.steps())
      steps.emplace_back(s.port.portText.toStdString(), s.baud);
    std::vector<std::pair<std::string, int>> expected;
    for (const auto& [text, baud] : c.steps) expected.emplace_back(text, baud);
    EXPECT_EQ(steps, expected);
    // The total grows by a fixed number of slots per step, so an empty plan has zero.
    EXPECT_EQ(plan.totalSlots(), static_cast<int>(expected.size()) * SearchPlan::kSlotsPerStep);
  }
}

TEST(SearchPlan, StepCarriesTheDeviceToOpen) {
  const SearchPlan plan(kPorts, {"/dev/ttyUSB0", {9600}});
  // ASSERT ends the test here if the plan is empty, before steps()[0] would read past its end.
  ASSERT_EQ(plan.steps().size(), 1u);
  EXPECT_EQ(plan.steps()[0].port.devicePath, "/dev/ttyUSB0");
}

TEST(SearchPlan, AddressesStartWithTheDefaultAndCoverEveryAddressOnce) {
  const auto& order = SearchPlan::addressOrder();
  EXPECT_EQ(order[0], 2);
  EXPECT_EQ(order[1], 0);
  EXPECT_EQ(order[2], 1);
  EXPECT_EQ(order[3], 3);
  EXPECT_EQ(order.back(), 255);
  // The set drops repeats, so a size of 256 means 256 different addresses.
  EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), 256u);
}

}  // namespace
}  // namespace varendal
