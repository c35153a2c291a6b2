/*
 * Feeds AlarmMonitor frames and clock times and compares the events it returns. onFrame() checks
 * x, y and tilt against their limits and ends a stale alarm; onTime() raises one when an address
 * that was asked for output stays silent. State is kept per address, and an event comes only when
 * an alarm changes, not for each frame past a limit. Time is passed in by the tests, so nothing
 * waits.
 */
#include "alarm_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mqtt_payloads.h"

namespace varendal {
namespace {

// The defaults give a frame from address 2 that passes its check, which is what the sequences
// need.
Measurement frame(std::int32_t xCenti, std::int32_t yCenti, std::uint8_t address = 2,
                  bool checkOk = true) {
  Measurement m;
  m.address = address;
  m.xCenti = xCenti;
  m.yCenti = yCenti;
  m.checkOk = checkOk;
  return m;
}

// What a sequence raised and cleared, as "x raised -0.51@3" (the frame's position).
std::string describe(const std::vector<AlarmEvent>& events) {
  std::string text;
  for (const AlarmEvent& e : events) {
    if (!text.empty()) text += ", ";
    text += std::string(alarmKindWord(e.kind)) + " " + std::string(alarmStateWord(e.state)) + " " +
            formatAngle(e.valueCenti) + "@" + std::to_string(e.ms);
  }
  return text;
}

struct SequenceCase {
  const char* name;
  const char* limits;
  std::vector<std::pair<std::int32_t, std::int32_t>> frames;  // x, y in hundredths
  const char* events;
};

// An alarm rises strictly above its limit and clears strictly below limit minus hysteresis. With
// 0.50 and 0.05, a reading of 51 raises, 46 and 45 hold, and 44 clears. Tilt is the length of both
// axes together: 45 and 45 give 63.6, past a limit of 60 although each axis is under 50. For 24
// and 32 it is exactly 40, which holds the alarm at 0.50 less 0.10; 24 and 31 give 39.2 and clear
// it.
const SequenceCase kSequences[] = {
    {"under the limit raises nothing", "x=0.50", {{10, 0}, {50, 0}, {-50, 0}}, ""},
    {"first frame past the limit raises", "x=0.50", {{10, 0}, {51, 0}, {80, 0}}, "x raised 0.51@1"},
    {"negative values count by magnitude",
     "x=0.50",
     {{-51, 0}, {-10, 0}},
     "x raised -0.51@0, x cleared -0.10@1"},
    {"hovering at the limit does not chatter",
     "x=0.50,hyst=0.05",
     {{51, 0}, {49, 0}, {51, 0}, {46, 0}, {45, 0}, {52, 0}, {44, 0}, {51, 0}},
     "x raised 0.51@0, x cleared 0.44@6, x raised 0.51@7"},
    {"exactly limit minus hysteresis does not clear",
     "x=0.50,hyst=0.05",
     {{60, 0}, {45, 0}, {-45, 0}, {-44, 0}},
     "x raised 0.60@0, x cleared -0.44@3"},
    {"without hysteresis clears just under the limit",
     "y=0.50",
     {{0, 51}, {0, 50}, {0, 49}},
     "y raised 0.51@0, y cleared 0.49@2"},
    {"each axis on its own",
     "x=0.50,y=0.30",
     {{60, 0}, {60, -40}, {0, -40}, {0, 0}},
     "x raised 0.60@0, y raised -0.40@1, x cleared 0.00@2, y cleared 0.00@3"},
    {"an axis without a limit is not watched", "y=0.50", {{3000, 0}}, ""},
    {"tilt on the magnitude, not on either axis",
     "x=0.50,y=0.50,tilt=0.60",
     {{45, 45}, {43, 43}, {40, 40}},
     "tilt raised 0.64@0, tilt cleared 0.57@2"},
    {"tilt exactly at the limit does not raise", "tilt=0.50", {{30, 40}, {-30, -40}}, ""},
    {"tilt just past the limit raises", "tilt=0.50", {{30, 41}}, "tilt raised 0.51@0"},
    {"tilt clears under limit minus hysteresis",
     "tilt=0.50,hyst=0.10",
     {{-30, -41}, {24, 32}, {24, 31}},
     "tilt raised 0.51@0, tilt cleared 0.39@2"},
};

TEST(AlarmMonitor, SequencesRaiseAndClearAsTheLimitsSay) {
  for (const auto& c : kSequences) {
    SCOPED_TRACE(c.name);
    const auto parsed = parseAlarmThresholds(c.limits);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    // A new monitor for each row, because a raised alarm left over from one sequence would hide
    // the first event of the next.
    AlarmMonitor monitor(parsed.thresholds);
    std::vector<AlarmEvent> all;
    std::int64_t at = 0;
    for (const auto& [x, y] : c.frames) {
      for (const AlarmEvent& e : monitor.onFrame(frame(x, y), at)) {
        EXPECT_EQ(e.address, 2);
        all.push_back(e);
      }
      // Time moves by 1 ms per frame, so the number after @ in the expected text is the frame's
      // place in the row, counted from 0.
      ++at;
    }
    EXPECT_EQ(describe(all), c.events);
  }
}

TEST(AlarmMonitor, AddressesAreWatchedApart) {
  AlarmMonitor monitor(parseAlarmThresholds("x=0.50").thresholds);
  const auto first = monitor.onFrame(frame(60, 0, 1), 0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].address, 1);
  // Address 2 has its own state: raised too, and address 1 stays raised.
  EXPECT_EQ(monitor.onFrame(frame(60, 0, 2), 1).size(), 1u);
  // 70 is past the limit, but address 1 is already raised, so there is nothing new to tell.
  EXPECT_TRUE(monitor.onFrame(frame(70, 0, 1), 2).empty());
  const auto cleared = monitor.onFrame(frame(0, 0, 2), 3);
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0].address, 2);
  EXPECT_EQ(cleared[0].state, AlarmState::Cleared);
}

// A frame with checkOk false must leave the axis alarms as they are, in both directions: 90° does
// not raise, and 0° does not clear.
TEST(AlarmMonitor, FramesFailingTheirCheckAreNotHeldAgainstTheLimits) {
  AlarmMonitor monitor(parseAlarmThresholds("x=0.50").thresholds);
  EXPECT_TRUE(monitor.onFrame(frame(9000, 0, 2, false), 0).empty());
  EXPECT_EQ(monitor.onFrame(frame(60, 0), 1).size(), 1u);
  // Nor can a bad frame clear a raised alarm.
  EXPECT_TRUE(monitor.onFrame(frame(0, 0, 2, false), 2).empty());
}

// For a stale alarm valueCenti holds the silence in hundredths of a second, so 5000 ms prints as
// 5.00. The alarm rises once the silence reaches the limit: at 5999 it has lasted 4999 ms, at 6000
// the full 5000. The clearing event gives the whole silence, 9500 - 1000 = 8500 ms.
TEST(AlarmMonitor, SilenceWhileOutputIsAskedRaisesStaleUntilTheNextFrame) {
  AlarmThresholds limits;  // stale only, 5 s
  AlarmMonitor monitor(limits);
  EXPECT_TRUE(monitor.setOutputAsked(2, true, 1000).empty());
  EXPECT_TRUE(monitor.onTime(5999).empty());  // counted from the asking
  const auto raised = monitor.onTime(6000);
  EXPECT_EQ(describe(raised), "stale raised 5.00@6000");
  EXPECT_TRUE(monitor.onTime(9000).empty());  // told once
  EXPECT_EQ(describe(monitor.onFrame(frame(0, 0), 9500)), "stale cleared 8.50@9500");
  EXPECT_TRUE(monitor.onTime(14499).empty());  // counted from the last frame now
  EXPECT_EQ(describe(monitor.onTime(14500)), "stale raised 5.00@14500");
}

// A frame alone does not start the watch. Counting from the frame at 0 would raise the alarm the
// moment output is asked for at 60,000; counting from the asking gives 65,000.
TEST(AlarmMonitor, NoStaleWhileNoOutputIsAsked) {
  AlarmMonitor monitor(AlarmThresholds{});
  monitor.onFrame(frame(0, 0), 0);
  EXPECT_TRUE(monitor.onTime(60000).empty());
  // Asking again later counts from then, not from the old frame.
  monitor.setOutputAsked(2, true, 60000);
  EXPECT_TRUE(monitor.onTime(64999).empty());
  EXPECT_EQ(monitor.onTime(65000).size(), 1u);
}

TEST(AlarmMonitor, EndOfAskingClearsAStaleAlarm) {
  AlarmThresholds limits;
  limits.staleMs = 2000;
  AlarmMonitor monitor(limits);
  monitor.setOutputAsked(7, true, 0);
  ASSERT_EQ(monitor.onTime(2000).size(), 1u);
  // Silence is expected once output is no longer wanted, so the alarm ends without a frame and no
  // later time raises it again.
  EXPECT_EQ(describe(monitor.setOutputAsked(7, false, 2500)), "stale cleared 2.50@2500");
  EXPECT_TRUE(monitor.onTime(10000).empty());
}

TEST(AlarmMonitor, StaleIsPerAddress) {
  AlarmMonitor monitor(AlarmThresholds{});
  monitor.setOutputAsked(1, true, 0);
  monitor.setOutputAsked(2, true, 0);
  // At 5000 ms address 2 has been silent for 1000 ms only, address 1 for the full 5000. One shared
  // clock would raise both alarms or neither.
  monitor.onFrame(frame(0, 0, 2), 4000);
  const auto raised = monitor.onTime(5000);
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].address, 1);
  EXPECT_EQ(raised[0].kind, AlarmKind::Stale);
}

}  // namespace
}  // namespace varendal
