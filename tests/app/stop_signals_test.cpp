/*
 * Raises real signals in the test's own process and checks what a StopSignals object makes of
 * them. A QSignalSpy collects the emitted numbers while qWaitFor runs the event loop, because
 * delivery happens there and not inside raise. Signals ignored beforehand and the default actions
 * left after the object's end are checked as well.
 */
#include "stop_signals.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <csignal>

namespace varendal {
namespace {

constexpr int kDeadlineMs = 30000;

std::vector<int> received(const QSignalSpy& spy) {
  std::vector<int> numbers;
  for (const QList<QVariant>& arguments : spy) numbers.push_back(arguments.at(0).toInt());
  return numbers;
}

TEST(StopSignals, EachStopSignalArrivesOnTheEventLoop) {
  StopSignals stop;
  ASSERT_TRUE(stop.error().isEmpty()) << stop.error().toStdString();
  QSignalSpy spy(&stop, &StopSignals::stopRequested);
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) ASSERT_EQ(std::raise(number), 0);
  // The handler ran within raise; the event loop hands on what it wrote.
  ASSERT_TRUE(QTest::qWaitFor([&] { return spy.size() >= 3; }, kDeadlineMs));
  EXPECT_EQ(received(spy), (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
}

TEST(StopSignals, SignalIgnoredAtTheStartStaysIgnored) {
  const auto before = std::signal(SIGHUP, SIG_IGN);
  {
    StopSignals stop;
    QSignalSpy spy(&stop, &StopSignals::stopRequested);
    ASSERT_EQ(std::raise(SIGHUP), 0);
    // SIGTERM serves as a marker: a SIGHUP that had been passed on would stand ahead of it in the
    // list.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, kDeadlineMs));
    EXPECT_EQ(received(spy), std::vector<int>{SIGTERM});
  }
  EXPECT_EQ(std::signal(SIGHUP, before), SIG_IGN);
}

TEST(StopSignals, EndingGivesTheSignalsTheirDefaultActionBack) {
  { StopSignals stop; }
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction now {};
    ASSERT_EQ(::sigaction(number, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << number;
  }
}

}  // namespace
}  // namespace varendal
