#include "bus_poller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

#include "bus_timing.h"
#include "command_frames.h"
#include "fake_serial_port.h"
#include "frames.h"
#include "scripted_bus.h"

namespace varendal {
namespace {

constexpr std::int64_t kStepUs = 100;

// A poller on an open fake port with scripted sensors behind it, driven in simulated time.
// What the sensors send reaches the poller's port deliveryUs after it is off the line, as a
// USB adapter and the host's drivers hand it on.
struct Rig {
  explicit Rig(std::vector<std::uint8_t> addresses, std::uint32_t baud = 9600,
               std::int64_t delivery = 0)
      : Rig({.baud = baud, .addresses = std::move(addresses)}, delivery) {}
  explicit Rig(BusPollerSettings settings, std::int64_t delivery = 0)
      : bus(line, settings.baud), poller(port, std::move(settings)), deliveryUs(delivery) {
    port.open();
    line.open();
  }

  void runTo(std::int64_t untilUs) {
    for (; nowUs <= untilUs; nowUs += kStepUs) step(nowUs);
  }
  void step(std::int64_t atUs) {
    bus.advanceTo(atUs);
    if (line.bytesWaiting() > 0) m_inFlight.emplace_back(atUs + deliveryUs, line.readAll());
    while (!m_inFlight.empty() && m_inFlight.front().first <= atUs) {
      port.receive(m_inFlight.front().second);
      m_inFlight.pop_front();
    }
    for (BusFrame& f : poller.poll(atUs)) frames.push_back(std::move(f));
    for (; m_forwarded < port.written.size(); ++m_forwarded) line.write(port.written[m_forwarded]);
  }
  // Runs until the condition holds; false when it did not within the limit.
  template <typename Condition>
  bool runUntil(Condition done, std::int64_t limitUs = 60'000'000) {
    for (const std::int64_t end = nowUs + limitUs; nowUs <= end; nowUs += kStepUs) {
      step(nowUs);
      if (done()) return true;
    }
    return false;
  }
  const AddressStats& stats(std::uint8_t address) const { return *poller.statsOf(address); }

  FakeSerialPort port;  // the poller's
  FakeSerialPort line;  // the sensors' side of the adapter
  ScriptedBus bus;
  BusPoller poller;
  std::int64_t deliveryUs;
  std::vector<BusFrame> frames;
  std::int64_t nowUs = 0;

 private:
  std::size_t m_forwarded = 0;
  std::deque<std::pair<std::int64_t, ByteBlock>> m_inFlight;  // when the port has it
};

TEST(BusPoller, PollsEachAddressInTurnAndCreditsEachAnswerToIt) {
  Rig rig({5, 1, 3});
  for (const std::uint8_t a : {5, 1, 3}) rig.bus.setSensor(a, {});
  rig.runTo(300'000);

  ASSERT_GE(rig.port.written.size(), 9u);
  EXPECT_EQ(rig.port.written[0], buildCommandFrame(5, code::kSingleOutput));
  const std::vector<std::uint8_t> polled = rig.bus.polled();
  const std::uint8_t order[] = {5, 1, 3};
  for (std::size_t i = 0; i < polled.size(); ++i) EXPECT_EQ(polled[i], order[i % 3]) << i;
  // Every answer but the one still on its way was credited, in poll order.
  ASSERT_GE(rig.frames.size(), polled.size() - 1);
  for (std::size_t i = 0; i < rig.frames.size(); ++i) {
    EXPECT_EQ(rig.frames[i].measurement.address, polled[i]);
    EXPECT_EQ(rig.frames[i].bytes.size(), kMeasurementFrameSize);
  }
  for (const std::uint8_t a : {5, 1, 3}) {
    EXPECT_EQ(rig.stats(a).framesAccepted,
              std::uint64_t(rig.bus.answers(a) - (polled.back() == a)));
    EXPECT_EQ(rig.stats(a).pollsUnanswered, 0u);
    EXPECT_EQ(addressStateText(rig.stats(a).state), "正常");
  }
}

TEST(BusPoller, AnswerEndsTheWaitAtItsFifteenthByte) {
  FakeSerialPort port;
  port.open();
  BusPoller poller(port, {.baud = 9600, .addresses = {2, 4}, .decimalMark = ","});
  constexpr std::int64_t kByteUs = 1042;
  std::int64_t now = 0;
  ASSERT_TRUE(poller.poll(now).empty());
  ASSERT_EQ(port.written.size(), 1u);

  const ByteBlock frame = measurementFrame(2, 123, -45);
  now += 8 * kByteUs;  // the command, then the sensor's turnaround
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
    port.receive({frame[i]});
    EXPECT_TRUE(poller.poll(now += kByteUs).empty()) << "byte " << i + 1;
    ASSERT_EQ(port.written.size(), 1u) << "byte " << i + 1;
  }
  port.receive({frame.back()});
  const std::vector<BusFrame> credited = poller.poll(now += kByteUs);

  ASSERT_EQ(credited.size(), 1u);
  EXPECT_EQ(credited[0].bytes, frame);
  EXPECT_EQ(credited[0].atUs, now);
  EXPECT_EQ(credited[0].measurement.xCenti, 123);
  // The next address is polled in the same call, long before the time-out.
  ASSERT_EQ(port.written.size(), 2u);
  EXPECT_EQ(port.written[1], buildCommandFrame(4, code::kSingleOutput));
  EXPECT_LT(now, poller.answerTimeoutUs());
  EXPECT_EQ(poller.statsOf(2)->xText, "1,23");
  EXPECT_EQ(poller.statsOf(2)->yText, "-0,45");
}

struct TimeoutCase {
  std::uint32_t baud;
  std::int64_t waitUs;
  std::int64_t timeoutUs;
};
const TimeoutCase kTimeouts[] = {
    {9600, kBusWaitDefaultMs * 1000, 92917},
    {38400, kBusWaitDefaultMs * 1000, 75730},
    {9600, 20'000, 42917},
};

TEST(BusPoller, WithoutAnAnswerTheNextAddressIsPolledAtTheTimeOut) {
  for (const auto& c : kTimeouts) {
    SCOPED_TRACE(testing::Message() << c.baud << " baud, wait " << c.waitUs);
    FakeSerialPort port;
    port.open();
    BusPoller poller(port, {.baud = c.baud, .addresses = {1, 2}, .busWaitUs = c.waitUs});
    EXPECT_EQ(poller.answerTimeoutUs(), c.timeoutUs);
    poller.poll(0);
    poller.poll(c.timeoutUs - 1);
    EXPECT_EQ(port.written.size(), 1u);
    EXPECT_EQ(poller.statsOf(1)->pollsUnanswered, 0u);
    poller.poll(c.timeoutUs);
    ASSERT_EQ(port.written.size(), 2u);
    EXPECT_EQ(port.written[1], buildCommandFrame(2, code::kSingleOutput));
    EXPECT_EQ(poller.statsOf(1)->pollsUnanswered, 1u);
  }
}

TEST(BusPoller, AFrameFromAnotherAddressIsCountedAsCrossedAndNotCredited) {
  // Address 1's sensor answers as 9; address 2 answers as it should.
  Rig rig({1, 2});
  rig.bus.setSensor(1, {.answersAs = 9});
  rig.bus.setSensor(2, {});
  rig.runUntil([&] { return rig.stats(1).pollsUnanswered == 2; });
  EXPECT_EQ(rig.stats(1).crossed, 2u);
  EXPECT_EQ(rig.stats(1).framesAccepted, 0u);
  EXPECT_EQ(rig.stats(1).xText, "");
  EXPECT_EQ(rig.stats(2).framesAccepted, 1u);
  EXPECT_EQ(rig.stats(2).crossed, 0u);
  for (const BusFrame& f : rig.frames) EXPECT_EQ(f.measurement.address, 2);

  // The polled sensor's own answer after a crossed frame is still taken.
  FakeSerialPort port;
  port.open();
  BusPoller poller(port, {.baud = 9600, .addresses = {2}});
  poller.poll(0);
  port.receive(joined({measurementFrame(7, 1, 1), measurementFrame(2, 5, 5)}));
  ASSERT_EQ(poller.poll(20'000).size(), 1u);
  EXPECT_EQ(poller.statsOf(2)->crossed, 1u);
  EXPECT_EQ(poller.statsOf(2)->framesAccepted, 1u);
}

TEST(BusPoller, AFailingCheckIsCountedAndShowsNoValue) {
  Rig rig({1, 2});
  rig.bus.setSensor(1, {.passing = false});
  rig.bus.setSensor(2, {});
  rig.runTo(200'000);
  const AddressStats& bad = rig.stats(1);
  EXPECT_GE(bad.checkFailures, 3u);
  EXPECT_EQ(bad.framesAccepted, 0u);
  EXPECT_EQ(bad.xText, "");
  // It did answer: no misses and still "正常".
  EXPECT_EQ(bad.pollsUnanswered, 0u);
  EXPECT_EQ(bad.state, AddressState::Normal);
  for (const BusFrame& f : rig.frames) EXPECT_EQ(f.measurement.address, 2);

  // Such an answer ends the wait as a good one would.
  FakeSerialPort port;
  port.open();
  BusPoller poller(port, {.baud = 9600, .addresses = {1, 2}});
  poller.poll(0);
  port.receive(measurementFrame(1, 5, 5, false));
  EXPECT_TRUE(poller.poll(20'000).empty());
  EXPECT_EQ(port.written.size(), 2u);
  EXPECT_EQ(poller.statsOf(1)->checkFailures, 1u);
}

// The polls the rule gives for addresses 1, 2, 3 when 2 never answers: 2 in rounds 1 to 3,
// then in every 10th round.
std::vector<std::uint8_t> expectedPolls(int rounds) {
  std::vector<std::uint8_t> polls;
  for (int round = 1; round <= rounds; ++round) {
    const bool withTwo = round <= 3 || (round - 3) % 10 == 0;
    for (const std::uint8_t a : {1, 2, 3})
      if (a != 2 || withTwo) polls.push_back(a);
  }
  return polls;
}

TEST(BusPoller, ThreeMissesMarkNoAnswerWhileTheOthersGoOnAndEveryTenthRoundRetries) {
  Rig rig({1, 2, 3});
  rig.bus.setSensor(1, {});
  rig.bus.setSensor(2, {.silent = true});
  rig.bus.setSensor(3, {});

  ASSERT_TRUE(rig.runUntil([&] { return rig.stats(2).pollsUnanswered == 2; }));
  EXPECT_EQ(rig.stats(2).state, AddressState::Normal);
  ASSERT_TRUE(rig.runUntil([&] { return rig.stats(2).pollsUnanswered == 3; }));
  EXPECT_EQ(addressStateText(rig.stats(2).state), "无应答");
  const double allRate = rig.stats(1).answersPerSecond;

  ASSERT_TRUE(rig.runUntil([&] { return rig.stats(2).pollsUnanswered == 6; }));
  const std::vector<std::uint8_t> polled = rig.bus.polled();
  const std::vector<std::uint8_t> expected = expectedPolls(33);
  ASSERT_GE(polled.size(), expected.size());
  EXPECT_EQ(std::vector(polled.begin(), polled.begin() + long(expected.size())), expected);
  EXPECT_EQ(rig.stats(1).pollsUnanswered + rig.stats(3).pollsUnanswered, 0u);
  // Rounds without 2 are shorter, so the others are polled more often than before.
  EXPECT_GT(rig.stats(1).answersPerSecond, allRate * 1.2);
  EXPECT_LT(rig.stats(2).pollsPerSecond, rig.stats(1).pollsPerSecond / 5);

  // Back at its first answer, and polled every round again.
  rig.bus.sensor(2).silent = false;
  ASSERT_TRUE(rig.runUntil([&] { return rig.stats(2).framesAccepted == 1; }));
  EXPECT_EQ(addressStateText(rig.stats(2).state), "正常");
  const std::size_t back = rig.bus.polled().size();
  rig.runUntil([&] { return rig.bus.polled().size() >= back + 9; });
  const std::vector<std::uint8_t> after = rig.bus.polled();
  EXPECT_EQ(std::count(after.begin() + long(back), after.begin() + long(back) + 9, 2), 3);
  EXPECT_EQ(rig.stats(2).pollsUnanswered, 6u);
}

TEST(BusPoller, TellsWhenACallCanFirstEndTheWait) {
  FakeSerialPort port;
  port.open();
  BusPoller poller(port, {.baud = 9600, .addresses = {2, 3}});
  poller.poll(1000);
  // 22 byte times of 1042 us after the poll went out.
  EXPECT_EQ(poller.nextPollDueUs(), 1000 + 22 * 1042);
  poller.poll(5000);
  EXPECT_EQ(poller.nextPollDueUs(), 1000 + 22 * 1042);
  // Once part of an answer is in, the rest may come at any moment.
  port.receive({0xAA, 0xAA});
  poller.poll(6000);
  EXPECT_EQ(poller.nextPollDueUs(), 6000);
}

// Without an answer nothing is due before the time-out; a caller woken by the port's read
// notification sleeps until then.
TEST(BusPoller, TheWaitEndsAtTheTimeOutOfThePollSent) {
  FakeSerialPort port;
  port.open();
  BusPoller poller(port, {.baud = 9600, .addresses = {2, 3}});
  EXPECT_EQ(poller.waitEndsUs(), 0);
  poller.poll(1000);
  EXPECT_EQ(poller.waitEndsUs(), 1000 + poller.answerTimeoutUs());
  port.receive({0xAA, 0xAA});
  poller.pollArrived(6000);
  EXPECT_EQ(poller.waitEndsUs(), 1000 + poller.answerTimeoutUs());
  poller.pollArrived(1000 + poller.answerTimeoutUs());
  EXPECT_EQ(poller.statsOf(2)->pollsUnanswered, 1u);
  EXPECT_EQ(poller.waitingFor(), 3);
  EXPECT_EQ(poller.waitEndsUs(), 1000 + 2 * poller.answerTimeoutUs());
}

// The answer of an address that missed comes after its time-out, whole or cut by it; address
// 2, polled meanwhile, is credited with its own answer only.
struct LateCase {
  const char* name;
  std::size_t beforeTimeOut;  // of address 1's answer's bytes
  std::uint64_t crossed;      // against address 2
};
const LateCase kLateAnswers[] = {
    {"whole after the time-out", 0, 1},
    {"cut by the time-out", 6, 0},
};

TEST(BusPoller, ALateAnswersBytesDoNotCreditTheNextAddress) {
  for (const auto& c : kLateAnswers) {
    SCOPED_TRACE(c.name);
    FakeSerialPort port;
    port.open();
    BusPoller poller(port, {.baud = 9600, .addresses = {1, 2}});
    const std::int64_t timeoutUs = poller.answerTimeoutUs();
    const ByteBlock late = measurementFrame(1, 111, 111);
    poller.poll(0);
    port.receive(ByteBlock(late.begin(), late.begin() + long(c.beforeTimeOut)));
    EXPECT_TRUE(poller.pollArrived(timeoutUs - 1).empty());
    EXPECT_TRUE(poller.pollArrived(timeoutUs).empty());
    ASSERT_EQ(poller.waitingFor(), 2);
    EXPECT_EQ(poller.statsOf(1)->pollsUnanswered, 1u);

    port.receive(ByteBlock(late.begin() + long(c.beforeTimeOut), late.end()));
    EXPECT_TRUE(poller.pollArrived(timeoutUs + 2000).empty());
    EXPECT_EQ(poller.waitingFor(), 2);
    port.receive(measurementFrame(2, 222, 222));
    const std::vector<BusFrame> credited = poller.pollArrived(timeoutUs + 20'000);

    ASSERT_EQ(credited.size(), 1u);
    EXPECT_EQ(credited[0].measurement.address, 2);
    EXPECT_EQ(credited[0].measurement.xCenti, 222);
    EXPECT_EQ(poller.statsOf(2)->framesAccepted, 1u);
    EXPECT_EQ(poller.statsOf(2)->crossed, c.crossed);
    EXPECT_EQ(poller.statsOf(1)->framesAccepted, 0u);
    EXPECT_EQ(poller.waitingFor(), 1);
  }
}

// Sensors that take their time to answer, as RS-485 sensors do (5 to 50 ms), some behind an
// adapter that hands bytes on late.
struct SlowCase {
  std::uint32_t baud;
  std::int64_t turnaroundUs;
  std::vector<std::uint8_t> addresses;
  std::int64_t deliveryUs;
};
const SlowCase kSlowSensors[] = {
    {9600, 12'000, {1}, 0},
    {9600, 8'000, {1, 2}, 1'000},
    {38400, 10'000, {1, 2}, 0},
    {9600, 40'000, {1, 2, 3}, 2'000},
};

TEST(BusPoller, SlowSensorsAreCreditedWithEveryAnswer) {
  for (const auto& c : kSlowSensors) {
    SCOPED_TRACE(testing::Message() << c.baud << " baud, " << c.turnaroundUs << " us, "
                                    << c.addresses.size() << " sensors");
    Rig rig(c.addresses, c.baud, c.deliveryUs);
    for (const std::uint8_t a : c.addresses) rig.bus.setSensor(a, {.delayUs = c.turnaroundUs});
    rig.runTo(3'000'000);
    for (const std::uint8_t a : c.addresses) {
      SCOPED_TRACE(int(a));
      const AddressStats& s = rig.stats(a);
      EXPECT_GE(s.pollsSent, 10u);
      EXPECT_EQ(s.pollsUnanswered, 0u);
      EXPECT_EQ(s.crossed, 0u);
      EXPECT_GE(s.framesAccepted + 1, s.pollsSent);  // all but the answer still on its way
      EXPECT_EQ(s.state, AddressState::Normal);
    }
  }
}

// A bus of fast sensors goes as fast as the line allows: the answer's 15th byte ends the
// wait, however long the poller would wait for a sensor that does not answer.
TEST(BusPoller, FastSensorsKeepTheLinesLimitOfPolls) {
  const std::vector<std::uint8_t> addresses = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const std::uint32_t baud : {9600u, 38400u}) {
    SCOPED_TRACE(baud);
    Rig rig(addresses, baud);
    for (const std::uint8_t a : addresses) rig.bus.setSensor(a, {.delayUs = 1000});
    constexpr std::int64_t kRunUs = 5'000'000;
    rig.runTo(kRunUs);
    const double perSecond = double(rig.frames.size()) * 1e6 / double(kRunUs);
    EXPECT_GE(perSecond, 0.97 * busPollLimit(baud, 1000));
    for (const std::uint8_t a : addresses) EXPECT_EQ(rig.stats(a).pollsUnanswered, 0u) << int(a);
  }
}

// A sensor slower than the bus wait is no answer; a longer wait on that line takes it.
struct WaitCase {
  std::int64_t waitUs;
  std::int64_t turnaroundUs;
  bool credited;
};
const WaitCase kWaits[] = {
    {20'000, 30'000, false},
    {40'000, 30'000, true},
    {kBusWaitDefaultMs * 1000, kBusWaitDefaultMs * 1000 + 10'000, false},
    {kBusWaitMaxMs * 1000, 400'000, true},
};

TEST(BusPoller, ASensorSlowerThanTheWaitIsNoAnswerAndTheOthersGoOn) {
  for (const auto& c : kWaits) {
    SCOPED_TRACE(testing::Message() << "wait " << c.waitUs << ", turnaround " << c.turnaroundUs);
    Rig rig({.baud = 9600, .addresses = {1, 2}, .busWaitUs = c.waitUs});
    rig.bus.setSensor(1, {.delayUs = c.turnaroundUs});
    rig.bus.setSensor(2, {});
    ASSERT_TRUE(rig.runUntil([&] { return rig.stats(1).pollsSent >= 5; }));
    EXPECT_EQ(rig.stats(1).state, c.credited ? AddressState::Normal : AddressState::NoAnswer);
    EXPECT_EQ(rig.stats(1).pollsUnanswered == 0, c.credited);
    EXPECT_EQ(rig.stats(1).framesAccepted > 0, c.credited);
    EXPECT_EQ(rig.stats(2).pollsUnanswered, 0u);
    EXPECT_GE(rig.stats(2).framesAccepted, 4u);
  }
}

// The turnaround each sensor shows is what it takes, within a call of poll.
TEST(BusPoller, MeasuresEachSensorsTurnaround) {
  const std::map<std::uint8_t, std::int64_t> turnarounds = {
      {1, 1'000}, {2, 5'000}, {3, 12'000}, {4, 48'000}};
  for (const std::uint32_t baud : {1200u, 9600u, 38400u}) {
    SCOPED_TRACE(baud);
    Rig rig({1, 2, 3, 4}, baud);
    for (const auto& [address, us] : turnarounds) rig.bus.setSensor(address, {.delayUs = us});
    EXPECT_EQ(rig.stats(1).turnaroundUs, std::nullopt);
    ASSERT_TRUE(rig.runUntil([&] { return rig.stats(4).framesAccepted >= 6; }));
    for (const auto& [address, us] : turnarounds) {
      SCOPED_TRACE(int(address));
      ASSERT_TRUE(rig.stats(address).turnaroundUs.has_value());
      EXPECT_NEAR(double(*rig.stats(address).turnaroundUs), double(us), 2.0 * kStepUs);
    }
  }
  // Behind an adapter that hands bytes on late, the figure shows what the host adds too.
  Rig late({1}, 9600, 3'000);
  late.bus.setSensor(1, {.delayUs = 10'000});
  ASSERT_TRUE(late.runUntil([&] { return late.stats(1).framesAccepted >= 3; }));
  EXPECT_NEAR(double(*late.stats(1).turnaroundUs), 13'000.0, 2.0 * kStepUs);
}

TEST(BusPoller, BytesBeforeAFrameStartAreSkippedAsJunk) {
  FakeSerialPort port;
  port.open();
  BusPoller poller(port, {.baud = 9600, .addresses = {2}});
  poller.poll(0);
  port.receive(joined({{0x00, 0xAA, 0x13, 0xAA}, measurementFrame(2, 1, 2)}));
  EXPECT_EQ(poller.poll(20'000).size(), 1u);
  EXPECT_EQ(poller.junkBytes(), 4u);
}

TEST(BusPoller, NothingIsSentWhileThePortIsClosed) {
  FakeSerialPort port;
  BusPoller poller(port, {.baud = 9600, .addresses = {2}});
  poller.poll(0);
  poller.poll(100'000);
  EXPECT_TRUE(port.written.empty());
  EXPECT_EQ(poller.waitingFor(), std::nullopt);
}

}  // namespace
}  // namespace varendal
