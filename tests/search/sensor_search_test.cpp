// The search on fake serial lines, polled through simulated time.
#include "sensor_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "fake_serial_lines.h"
#include "search_timing.h"

namespace varendal {
namespace {

const QString kPort1 = QStringLiteral("/dev/ttyFAKE0");
const QString kPort2 = QStringLiteral("/dev/ttyFAKE1");
const QString kPort3 = QStringLiteral("/dev/ttyFAKE2");
// Ascending here, while the steps are expected at 9600, 19200, 38400, 4800, 2400, 1200: the order
// in which speeds are tried does not follow this list.
const QList<int> kAllBauds = {1200, 2400, 4800, 9600, 19200, 38400};

// Everything the search reports, as the window would see it.
struct Watcher {
  // The lambdas hold this object's address, so a copy of it would stop recording while the
  // original goes on. The fixture builds it right after the search, before a test connects a slot
  // of its own.
  explicit Watcher(SensorSearch& search) {
    QObject::connect(&search, &SensorSearch::progress, [this](int done, int total) {
      progress.push_back(done);
      this->total = total;
    });
    QObject::connect(&search, &SensorSearch::sensorFound, [this](const FoundSensor& s) {
      found.push_back(s);
      // Set at the first find only, since -1 stands for no find yet. A find before any progress
      // report counts as slot 0.
      if (progressAtFirstFind < 0) progressAtFirstFind = progress.empty() ? 0 : progress.back();
    });
    QObject::connect(&search, &SensorSearch::finished, [this](bool c) {
      ++finishes;
      cancelled = c;
      progressReportsAtFinish = progress.size();
    });
  }
  std::vector<int> progress;
  int total = -1;
  int progressAtFirstFind = -1;  // the slot the search was at when the find came
  std::vector<FoundSensor> found;
  int finishes = 0;
  bool cancelled = false;
  std::size_t progressReportsAtFinish = 0;
};

// 2, then 0..255 without it.
std::vector<std::uint8_t> sweepOrder() {
  // The braces make one element of value 2; parentheses would make two zeros.
  std::vector<std::uint8_t> order{2};
  // An int counter, because a std::uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int a = 0; a < 256; ++a) {
    if (a != 2) order.push_back(static_cast<std::uint8_t>(a));
  }
  return order;
}

// The sweep order with each answering address asked twice: its probe and its confirmation.
std::vector<std::uint8_t> sweepWithConfirmations(const std::vector<std::uint8_t>& answering) {
  std::vector<std::uint8_t> order;
  // The result follows the sweep and not the order of the argument: {5} gives 2, 0, 1, 3, 4, 5, 5,
  // 6 and so on, 257 entries in all.
  for (const std::uint8_t a : sweepOrder()) {
    order.push_back(a);
    if (std::find(answering.begin(), answering.end(), a) != answering.end()) order.push_back(a);
  }
  return order;
}

// Drives the search by hand: nothing here waits, and time passes only as now is advanced between
// polls. A test sets up its fake devices, starts a plan, polls up to the state it wants and then
// reads the recorded writes and signals.
class SensorSearchTest : public ::testing::Test {
 protected:
  // Polls every millisecond of simulated time until the condition holds; false when it
  // does not within the limit.
  bool runUntil(const std::function<bool()>& done, qint64 limitMs = 3'600'000) {
    // Both ends are polled, so a limit of 10 allows up to 11 polls. The default limit is one hour
    // of simulated time.
    const qint64 end = now + limitMs;
    while (!done()) {
      if (now > end) return false;
      search.poll(now);
      // Advanced after the poll, so once the condition holds, the poll that brought it about was
      // at now - 1.
      ++now;
    }
    return true;
  }
  // Gives false if an hour of simulated time passes without a finish. A finish counted for an
  // earlier search satisfies it too.
  bool runToEnd() {
    return runUntil([&] { return watch.finishes > 0; });
  }

  // The addresses asked on one device at one speed, in order.
  std::vector<std::uint8_t> asked(const QString& path, int baud) const {
    std::vector<std::uint8_t> addresses;
    for (const auto& w : lines.writes) {
      if (w.path != path || w.baud != baud) continue;
      // A write that probedAddress cannot read as a probe is left out; repeated addresses stay,
      // which is how the tests see confirmations.
      if (const auto address = probedAddress(w.bytes)) addresses.push_back(*address);
    }
    return addresses;
  }

  // The (device, speed) runs of writes, in order.
  std::vector<std::pair<QString, int>> stepsWritten() const {
    std::vector<std::pair<QString, int>> steps;
    for (const auto& w : lines.writes) {
      // Only neighbours are merged: writes at 9600, 9600, 19200 give two steps, while a return to
      // an earlier speed would appear as a step of its own.
      if (steps.empty() || steps.back() != std::pair(w.path, w.baud)) {
        steps.emplace_back(w.path, w.baud);
      }
    }
    return steps;
  }

  FakeSerialLines lines;  // outlives the search, which closes its port on the way out
  // The paths reported as in use. The callback reads this list when it is called, so a test may
  // fill it after the search is built.
  QStringList inUse;
  QStringList askedInUse;
  // Both callbacks reach into the fixture through this, so the members they use are declared above
  // and outlive the search.
  SensorSearch search{[this] { return lines.makePort(); },
                      [this](const QString& path) {
                        askedInUse.append(path);
                        return inUse.contains(path);
                      }};
  Watcher watch{search};
  // The one clock: device scripts read it too, to note when a probe reached them.
  qint64 now = 0;
};

TEST_F(SensorSearchTest, TriesPortsThenSpeedsThenAddressesInOrder) {
  lines.addDevice(kPort1);
  lines.addDevice(kPort2);
  const SearchPlan plan(portCandidates({}, {{1, kPort1}, {2, kPort2}}), {{}, kAllBauds});
  ASSERT_TRUE(search.start(plan));
  ASSERT_TRUE(runToEnd());

  EXPECT_FALSE(watch.cancelled);
  EXPECT_TRUE(watch.found.empty());
  const std::vector<std::pair<QString, int>> expected{
      {kPort1, 9600},  {kPort1, 19200}, {kPort1, 38400}, {kPort1, 4800},
      {kPort1, 2400},  {kPort1, 1200},  {kPort2, 9600},  {kPort2, 19200},
      {kPort2, 38400}, {kPort2, 4800},  {kPort2, 2400},  {kPort2, 1200}};
  EXPECT_EQ(stepsWritten(), expected);
  for (const auto& [path, baud] : expected) {
    SCOPED_TRACE(baud);
    EXPECT_EQ(asked(path, baud), sweepOrder());
  }
  // Opened once per port; the speed changes in place.
  EXPECT_EQ(lines.opens(kPort1), 1);
  EXPECT_EQ(lines.opens(kPort2), 1);
  EXPECT_FALSE(lines.anyOpen());

  EXPECT_EQ(watch.total, 2 * 6 * SearchPlan::kSlotsPerStep);
  EXPECT_EQ(watch.progress.back(), watch.total);
  EXPECT_TRUE(std::is_sorted(watch.progress.begin(), watch.progress.end()));
}

TEST_F(SensorSearchTest, ListensThenGivesEachAddressItsTimeOut) {
  for (int baud : kAllBauds) {
    SCOPED_TRACE(baud);
    std::vector<qint64> sent;
    // Added anew in each round, so that the script fills this round's vector and not the one that
    // went with the round before.
    lines.addDevice(kPort1, [&](const ByteBlock&, int) {
      sent.push_back(now);
      return ByteBlock{};
    });
    // From the second round on, runToEnd would otherwise see the previous finish and return before
    // the first poll.
    watch.finishes = 0;
    const qint64 started = now;
    ASSERT_TRUE(search.start(SearchPlan(portCandidates({}, {{1, kPort1}}), {kPort1, {baud}})));
    ASSERT_TRUE(runToEnd());

    ASSERT_EQ(sent.size(), 256u);
    // The port opens on the first poll, at the start.
    EXPECT_EQ(sent.front() - started, listenTime(baud).count());
    // A silent address costs exactly its time-out: the next probe goes out on the very poll at
    // which it has run.
    for (std::size_t i = 1; i < sent.size(); ++i) {
      ASSERT_EQ(sent[i] - sent[i - 1], probeTimeout(baud).count()) << i;
    }
    // The last address gets its whole time-out too.
    EXPECT_GE(now - 1 - sent.back(), probeTimeout(baud).count());
  }
}

TEST_F(SensorSearchTest, FindsEachSensorAtItsSpeedAndAddressAndLeavesItsPortThere) {
  lines.addDevice(kPort1, sensorScript(37, 19200));
  lines.addDevice(kPort3, sensorScript(2, 9600));
  const QMap<int, QString> ports{{1, kPort1}, {2, kPort2}, {3, kPort3}};  // kPort2 is missing
  const SearchPlan plan(portCandidates({}, ports), {{}, kAllBauds});
  ASSERT_TRUE(search.start(plan));
  ASSERT_TRUE(runToEnd());

  const std::vector<FoundSensor> expected{{"1", kPort1, 19200, 37}, {"3", kPort3, 9600, 2}};
  EXPECT_EQ(watch.found, expected);
  EXPECT_FALSE(watch.cancelled);
  // The find at 19200 ends kPort1, so 38400 and the slower speeds are not tried; kPort2 gets no
  // writes at all.
  const std::vector<std::pair<QString, int>> steps{{kPort1, 9600}, {kPort1, 19200}, {kPort3, 9600}};
  EXPECT_EQ(stepsWritten(), steps);
  // Address 37 answered and was asked once more, which it answered too.
  const std::vector<std::uint8_t> at19200 = asked(kPort1, 19200);
  ASSERT_GE(at19200.size(), 2u);
  EXPECT_EQ(std::vector(at19200.end() - 3, at19200.end()), (std::vector<std::uint8_t>{36, 37, 37}));
  EXPECT_EQ(asked(kPort3, 9600), (std::vector<std::uint8_t>{2, 2}));
  // The slots that were skipped count as done, so the progress still reaches the total.
  EXPECT_EQ(watch.progress.back(), plan.totalSlots());
  EXPECT_TRUE(std::is_sorted(watch.progress.begin(), watch.progress.end()));
}

TEST_F(SensorSearchTest, LoneNoiseFrameIsNotReportedAndItsInterruptedAddressIsAskedAgain) {
  // Noise that passes the check, as if answering address 5, claims to come from 77.
  int askedFive = 0;
  lines.addDevice(kPort1, [&](const ByteBlock& written, int) {
    // The counter is touched only when 5 is asked, so the frame comes on the first asking and the
    // second stays silent.
    if (probedAddress(written) == 5 && askedFive++ == 0) return measurementFrame(77, 1, 1);
    return ByteBlock{};
  });
  ASSERT_TRUE(search.start(SearchPlan(portCandidates({}, {{1, kPort1}}), {kPort1, {9600}})));
  ASSERT_TRUE(runToEnd());

  EXPECT_TRUE(watch.found.empty());
  const std::vector<std::uint8_t> order = asked(kPort1, 9600);
  const auto at = std::find(order.begin(), order.end(), 5);
  ASSERT_NE(at, order.end());
  // 5 draws the frame from 77, 77 is asked to confirm and stays silent, 5 gets its interrupted
  // turn again and the sweep goes on with 6.
  EXPECT_EQ(std::vector(at, at + 4), (std::vector<std::uint8_t>{5, 77, 5, 6}));
  // 256 addresses, the extra question to 77 and the second one to 5.
  EXPECT_EQ(order.size(), 258u);
  EXPECT_EQ(watch.progress.back(), watch.total);
}

TEST_F(SensorSearchTest, SecondAnswerFromTheSameAddressIsReported) {
  int askedFive = 0;
  lines.addDevice(kPort1, [&](const ByteBlock& written, int) {
    if (probedAddress(written) == 5 && askedFive++ == 0) return measurementFrame(77, 1, 1);
    if (probedAddress(written) == 77) return measurementFrame(77, 2, 2);
    return ByteBlock{};
  });
  ASSERT_TRUE(search.start(SearchPlan(portCandidates({}, {{1, kPort1}}), {kPort1, {9600}})));
  ASSERT_TRUE(runToEnd());

  const std::vector<FoundSensor> expected{{"1", kPort1, 9600, 77}};
  EXPECT_EQ(watch.found, expected);
  const std::vector<std::uint8_t> order = asked(kPort1, 9600);
  // The find ends the port at once: 5 is not asked again and 6 not at all. The address reported is
  // the one in the frame, not the one that was being asked.
  EXPECT_EQ(std::vector(order.end() - 3, order.end()), (std::vector<std::uint8_t>{4, 5, 77}));
}

TEST_F(SensorSearchTest, SensorInContinuousOutputIsFoundWhileListening) {
  lines.addDevice(kPort1, sensorScript(200, 9600));
  ASSERT_TRUE(search.start(SearchPlan(portCandidates({}, {{1, kPort1}}), {kPort1, {9600}})));
  // The port opens in a poll, so the frame can only be handed over after this. It arrives before
  // the next poll, while the search still listens.
  ASSERT_TRUE(runUntil([&] { return lines.openPort(kPort1) != nullptr; }));
  lines.openPort(kPort1)->receive(measurementFrame(200, 10, 20));
  ASSERT_TRUE(runToEnd());

  ASSERT_EQ(watch.found.size(), 1u);
  EXPECT_EQ(watch.found[0].address, 200);
  // Found in the listening slot: only the confirmation was sent.
  EXPECT_EQ(watch.progressAtFirstFind, 0);
  EXPECT_EQ(asked(kPort1, 9600), (std::vector<std::uint8_t>{200}));
}

TEST_F(SensorSearchTest, BytesFromBeforeASpeedIsTriedAreDropped) {
  // The last answer at the slower speed is the head of a frame, the first at the faster
  // one its tail: together they would pass the check.
  const ByteBlock frame = measurementFrame(9, 0, 0);
  std::vector<qint64> sent;
  lines.addDevice(kPort1, [&](const ByteBlock& written, int baud) {
    sent.push_back(now);
    // 255 is the last address of a sweep and 2 the first, so the two parts fall on either side of
    // the change of speed.
    if (baud == 9600 && probedAddress(written) == 255)
      return ByteBlock(frame.begin(), frame.begin() + 9);
    if (baud == 19200 && probedAddress(written) == 2)
      return ByteBlock(frame.begin() + 9, frame.end());
    return ByteBlock{};
  });
  const SearchPlan plan(portCandidates({}, {{1, kPort1}}), {kPort1, {9600, 19200}});
  ASSERT_TRUE(search.start(plan));
  // The 256th probe is the one to 255, so the last time-out of the slower speed starts here.
  ASSERT_TRUE(runUntil([&] { return sent.size() == 256; }));
  // Bytes that arrive once the slower speed's last time-out is over are garbage at the
  // faster one, whatever they look like.
  const qint64 stepOver = sent.back() + probeTimeout(9600).count();
  // Leaves with the poll at stepOver done and the next one due a millisecond later; the frame is
  // handed over between the two.
  ASSERT_TRUE(runUntil([&] { return now > stepOver; }));
  lines.openPort(kPort1)->receive(frame);
  ASSERT_TRUE(runUntil([&] { return asked(kPort1, 19200).size() == 2; }));
  // Had either the joined halves or the whole frame been accepted, 9 would have been asked after 2
  // to confirm it, in place of 0.
  EXPECT_EQ(asked(kPort1, 19200), (std::vector<std::uint8_t>{2, 0}));
}

TEST_F(SensorSearchTest, NeverOpensThePortInUseAndSkipsPortsThatDoNotOpen) {
  lines.addDevice(kPort1, sensorScript(5, 19200));
  lines.addDevice(kPort2, sensorScript(6, 19200));
  lines.addDevice(kPort3, sensorScript(9, 19200));
  inUse.append(kPort1);
  // Another program holds kPort2.
  const std::unique_ptr<SerialPort> other = lines.makePort();
  other->setDevicePath(kPort2);
  ASSERT_TRUE(other->open().ok());
  const QMap<int, QString> ports{
      {1, kPort1}, {2, kPort2}, {4, QStringLiteral("/dev/varendal-no-such-port")}, {5, kPort3}};
  const SearchPlan plan(portCandidates({}, ports), {{}, {19200}});
  // Four ports at one speed each: the plan drops none of them, so it is the search that must pass
  // over three.
  ASSERT_EQ(plan.steps().size(), 4u);
  ASSERT_TRUE(search.start(plan));
  ASSERT_TRUE(runToEnd());

  const std::vector<FoundSensor> expected{{"5", kPort3, 19200, 9}};
  EXPECT_EQ(watch.found, expected);
  EXPECT_TRUE(askedInUse.contains(kPort1));
  EXPECT_EQ(lines.opens(kPort1), 0);
  EXPECT_EQ(lines.openPort(kPort2), other.get());
  EXPECT_TRUE(asked(kPort1, 19200).empty());
  EXPECT_TRUE(asked(kPort2, 19200).empty());
  EXPECT_EQ(watch.progress.back(), plan.totalSlots());
}

TEST_F(SensorSearchTest, VanishedDeviceEndsItsPortOnly) {
  lines.addDevice(kPort1);
  lines.addDevice(kPort2, sensorScript(9, 38400));
  // Two silent speeds on kPort1: a search that missed the loss would sweep both.
  const SearchPlan plan(portCandidates({}, {{1, kPort1}, {2, kPort2}}), {{}, {9600, 38400}});
  ASSERT_TRUE(search.start(plan));
  ASSERT_TRUE(runUntil([&] { return asked(kPort1, 9600).size() == 10; }));
  lines.unplug(kPort1);
  const std::size_t writesBefore = lines.writes.size();
  ASSERT_TRUE(runToEnd());

  const std::vector<FoundSensor> expected{{"2", kPort2, 38400, 9}};
  EXPECT_EQ(watch.found, expected);
  EXPECT_FALSE(watch.cancelled);
  // Writes before the unplugging are on kPort1; from this mark on, one to it would mean the search
  // went on with the sweep or to 38400.
  for (std::size_t i = writesBefore; i < lines.writes.size(); ++i) {
    EXPECT_EQ(lines.writes[i].path, kPort2) << i;
  }
  EXPECT_EQ(lines.opens(kPort1), 1);
  EXPECT_EQ(watch.progress.back(), plan.totalSlots());
  EXPECT_TRUE(std::is_sorted(watch.progress.begin(), watch.progress.end()));
}

TEST_F(SensorSearchTest, CancelStopsAtOnceAndReleasesThePort) {
  lines.addDevice(kPort1);
  const SearchPlan plan(portCandidates({}, {{1, kPort1}}), {kPort1, {9600}});
  ASSERT_TRUE(search.start(plan));
  ASSERT_TRUE(runUntil([&] { return asked(kPort1, 9600).size() == 3; }));
  EXPECT_FALSE(search.start(plan));

  search.cancel();
  EXPECT_FALSE(search.isRunning());
  EXPECT_EQ(watch.finishes, 1);
  EXPECT_TRUE(watch.cancelled);
  EXPECT_FALSE(lines.anyOpen());
  const std::size_t reports = watch.progress.size();
  const std::size_t writes = lines.writes.size();
  // Ten seconds of simulated polls after the cancel must leave both counts as they are.
  for (int i = 0; i < 10'000; ++i) search.poll(now++);
  EXPECT_EQ(watch.progress.size(), reports);
  EXPECT_EQ(lines.writes.size(), writes);
  search.cancel();
  EXPECT_EQ(watch.finishes, 1);

  // A new search starts from the beginning.
  ASSERT_TRUE(search.start(plan));
  ASSERT_TRUE(runUntil([&] { return lines.opens(kPort1) == 2; }));
  EXPECT_EQ(watch.progress.back(), 0);
}

TEST_F(SensorSearchTest, CancelWhenTheFirstFindIsReportedEndsEverything) {
  lines.addDevice(kPort1, sensorScript(2, 9600));
  lines.addDevice(kPort2, sensorScript(2, 9600));
  // Sender and receiver are the same object, so the slot runs directly, inside the poll that
  // reports the find: the search must bear being cancelled in the middle of its own step. The
  // Watcher connected first and has the find recorded by then.
  QObject::connect(&search, &SensorSearch::sensorFound, &search, &SensorSearch::cancel);
  ASSERT_TRUE(
      search.start(SearchPlan(portCandidates({}, {{1, kPort1}, {2, kPort2}}), {{}, {9600}})));
  ASSERT_TRUE(runToEnd());

  EXPECT_EQ(watch.found.size(), 1u);
  EXPECT_TRUE(watch.cancelled);
  for (int i = 0; i < 1'000; ++i) search.poll(now++);
  EXPECT_EQ(watch.finishes, 1);
  // No progress report may follow the finished signal, not even from the poll that was cut short.
  EXPECT_EQ(watch.progress.size(), watch.progressReportsAtFinish);
  EXPECT_FALSE(lines.anyOpen());
  EXPECT_EQ(lines.opens(kPort2), 0);
}

TEST_F(SensorSearchTest, AllAddressesListsEverySensorOfAPortInSweepOrderAtTheFoundSpeedOnly) {
  const std::vector<std::uint8_t> sensors{200, 9, 2, 37};
  lines.addDevice(kPort1, sensorsScript(sensors, 19200));
  lines.addDevice(kPort2, sensorsScript({5}, 9600));
  // The last option asks for all addresses: a find no longer ends the port, only its remaining
  // speeds.
  const SearchPlan plan(portCandidates({}, {{1, kPort1}, {2, kPort2}}), {{}, kAllBauds, true});
  ASSERT_TRUE(search.start(plan));
  ASSERT_TRUE(runToEnd());

  const std::vector<FoundSensor> expected{{"1", kPort1, 19200, 2},
                                          {"1", kPort1, 19200, 9},
                                          {"1", kPort1, 19200, 37},
                                          {"1", kPort1, 19200, 200},
                                          {"2", kPort2, 9600, 5}};
  EXPECT_EQ(watch.found, expected);
  EXPECT_FALSE(watch.cancelled);
  // The whole sweep at the speed they answered at; the port's other speeds are skipped.
  const std::vector<std::pair<QString, int>> steps{{kPort1, 9600}, {kPort1, 19200}, {kPort2, 9600}};
  EXPECT_EQ(stepsWritten(), steps);
  // 256 probes and four confirmations, 260 in all.
  EXPECT_EQ(asked(kPort1, 19200), sweepWithConfirmations(sensors));
  EXPECT_EQ(asked(kPort2, 9600), sweepWithConfirmations({5}));
  EXPECT_EQ(watch.progress.back(), plan.totalSlots());
  EXPECT_TRUE(std::is_sorted(watch.progress.begin(), watch.progress.end()));
  EXPECT_FALSE(lines.anyOpen());
}

TEST_F(SensorSearchTest, WithoutAllAddressesTheFirstFindStillEndsThePort) {
  lines.addDevice(kPort1, sensorsScript({200, 9, 2, 37}, 19200));
  const SearchPlan plan(portCandidates({}, {{1, kPort1}}), {kPort1, kAllBauds});
  ASSERT_TRUE(search.start(plan));
  ASSERT_TRUE(runToEnd());

  const std::vector<FoundSensor> expected{{"1", kPort1, 19200, 2}};
  EXPECT_EQ(watch.found, expected);
  // 2 comes first in the sweep, so its probe and its confirmation are the only ones at this speed;
  // 9, 37 and 200 are not reached.
  EXPECT_EQ(asked(kPort1, 19200), (std::vector<std::uint8_t>{2, 2}));
  EXPECT_EQ(watch.progress.back(), plan.totalSlots());
}

TEST_F(SensorSearchTest, AllAddressesReportsASensorOnceAndAsksTheAddressItSpokeOverAgain) {
  // While 5 is asked, 77 answers as well (its frame drowns whatever 5 said); later 77 is
  // asked in its turn and answers again.
  int askedFive = 0;
  lines.addDevice(kPort1, [&](const ByteBlock& written, int) {
    if (probedAddress(written) == 5 && askedFive++ == 0) return measurementFrame(77, 1, 1);
    if (probedAddress(written) == 77) return measurementFrame(77, 2, 2);
    return ByteBlock{};
  });
  const SearchPlan plan(portCandidates({}, {{1, kPort1}}), {kPort1, {9600}, true});
  ASSERT_TRUE(search.start(plan));
  ASSERT_TRUE(runToEnd());

  const std::vector<FoundSensor> expected{{"1", kPort1, 9600, 77}};
  EXPECT_EQ(watch.found, expected);
  const std::vector<std::uint8_t> order = asked(kPort1, 9600);
  const auto at = std::find(order.begin(), order.end(), 5);
  ASSERT_NE(at, order.end());
  EXPECT_EQ(std::vector(at, at + 4), (std::vector<std::uint8_t>{5, 77, 5, 6}));
  // 77's own turn comes too, and its answer then is no second find.
  EXPECT_EQ(std::count(order.begin(), order.end(), 77), 2);
  EXPECT_EQ(order.size(), 258u);
}

TEST_F(SensorSearchTest, AllAddressesGoesOnSweepingAfterASensorFoundWhileListening) {
  lines.addDevice(kPort1, sensorsScript({2, 200}, 9600));
  const SearchPlan plan(portCandidates({}, {{1, kPort1}}), {kPort1, {9600}, true});
  ASSERT_TRUE(search.start(plan));
  ASSERT_TRUE(runUntil([&] { return lines.openPort(kPort1) != nullptr; }));
  lines.openPort(kPort1)->receive(measurementFrame(200, 10, 20));
  ASSERT_TRUE(runToEnd());

  const std::vector<FoundSensor> expected{{"1", kPort1, 9600, 200}, {"1", kPort1, 9600, 2}};
  EXPECT_EQ(watch.found, expected);
  // The confirmation of 200, then the sweep, which asks 200 once in its turn.
  std::vector<std::uint8_t> order{200};
  // Only 2 is asked twice here; 200 was confirmed already, so its turn adds a single probe and the
  // whole comes to 258.
  for (const std::uint8_t a : sweepWithConfirmations({2})) order.push_back(a);
  EXPECT_EQ(asked(kPort1, 9600), order);
}

}  // namespace
}  // namespace varendal
