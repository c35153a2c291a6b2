#include "receive_cycle.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "fake_clock.h"
#include "fake_serial_port.h"
#include "frames.h"
#include "line_settings.h"
#include "log_lines.h"

namespace varendal {
namespace {

class ReceiveCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(m_log.createLog().ok);
    ASSERT_TRUE(m_port.open().ok());
    QObject::connect(&m_cycle, &ReceiveCycle::pollingStarted, [this] { ++m_timerStarts; });
  }

  // Feeds bytes, then ticks the given number of times.
  void feedAndTick(const ByteBlock& bytes, int ticks = 1) {
    m_port.receive(bytes);
    for (int i = 0; i < ticks; ++i) m_cycle.tick();
  }

  QStringList logLines() const { return varendal::logLines(m_log.workingPath()); }

  QTemporaryDir m_dir;
  FakeSerialPort m_port;
  FakeClock m_clock;
  ClockTexts m_texts;
  std::uint8_t m_address = 2;
  AngleLog m_log{m_dir.path(), m_texts};
  ReceiveCycle m_cycle{m_port, m_log, m_texts, m_address, m_clock};
  int m_timerStarts = 0;
};

TEST_F(ReceiveCycleTest, StartPollingStartsTheTimerOnce) {
  EXPECT_FALSE(m_cycle.isPolling());
  m_cycle.startPolling();
  m_cycle.startPolling();
  EXPECT_TRUE(m_cycle.isPolling());
  EXPECT_EQ(m_timerStarts, 1);
}

TEST_F(ReceiveCycleTest, ClockTextsAreEmptyBeforeTheFirstTickAndSetOnEveryTick) {
  EXPECT_TRUE(m_texts.date.isEmpty());
  EXPECT_TRUE(m_texts.time.isEmpty());
  m_cycle.tick();
  EXPECT_EQ(m_texts.time, QStringLiteral("09:05"));
  EXPECT_EQ(m_texts.date, QLocale::system().toString(QDate(2026, 12, 22), QLocale::ShortFormat));
  m_clock.advanceMs(61'000);
  m_cycle.tick();
  EXPECT_EQ(m_texts.time, QStringLiteral("09:06"));
}

TEST_F(ReceiveCycleTest, FrameArrivingOverSeveralTicksIsReadWhenTheCountStandsStill) {
  const ByteBlock frame = measurementFrame(2, 1234, -1);
  feedAndTick(ByteBlock(frame.begin(), frame.begin() + 6));  // count 6
  feedAndTick(ByteBlock(frame.begin() + 6, frame.end()));    // count 15
  EXPECT_EQ(m_cycle.view().hexText, QStringLiteral(" "));
  m_cycle.tick();  // count 15 again: read
  EXPECT_EQ(m_cycle.view().xAngle, QStringLiteral("12.34"));
  EXPECT_EQ(m_cycle.view().yAngle, QStringLiteral("-0.01"));
  EXPECT_EQ(m_cycle.view().address, QStringLiteral("2"));
  EXPECT_EQ(m_cycle.view().xRaw, QString::number(0x8010));
  EXPECT_EQ(m_cycle.view().yRaw, QString::number(0x7FF0));
  EXPECT_EQ(m_cycle.view().hexText, QStringLiteral("AA AA F 2 A1 80 10 7F F0 4 D2 FF FF 0 ") +
                                        QString::number(frame[14], 16).toUpper() + u' ');
  EXPECT_EQ(m_cycle.view().verdict, QStringLiteral("数据校验正确"));
  EXPECT_EQ(logLines().size(), 1);
}

TEST_F(ReceiveCycleTest, SameCountRightAfterAReadIsReadAtOnce) {
  feedAndTick(measurementFrame(2, 100, 200), 2);
  ASSERT_EQ(logLines().size(), 1);
  feedAndTick(measurementFrame(2, 300, 400), 1);  // count 15 == lastInCount
  EXPECT_EQ(m_cycle.view().xAngle, QStringLiteral("3.00"));
  EXPECT_EQ(logLines().size(), 2);
}

TEST_F(ReceiveCycleTest, WrongLengthBlocksOnlyToggleTheActivitySquare) {
  const ByteBlock frame = measurementFrame(2, 100, 200);
  const ByteBlock cases[] = {
      ByteBlock(frame.begin(), frame.begin() + 14),
      joined({frame, ByteBlock{0x00}}),
      joined({frame, measurementFrame(2, 1, 1, false)}),  // 30 bytes with a failing piece
      joined({frame, frame, ByteBlock(frame.begin(), frame.begin() + 5)}),
  };
  Colour before = m_cycle.view().activity;
  for (const ByteBlock& block : cases) {
    SCOPED_TRACE(block.size());
    feedAndTick(block, 2);
    EXPECT_NE(m_cycle.view().activity, before);
    before = m_cycle.view().activity;
    EXPECT_EQ(m_cycle.view().hexText, QStringLiteral(" "));
    EXPECT_EQ(m_port.bytesWaiting(), 0);  // the bytes are gone
    m_cycle.tick();                       // count 0 clears the last count
  }
  EXPECT_TRUE(logLines().isEmpty());
  EXPECT_EQ(m_cycle.counters().blocksDropped, 4u);
}

TEST_F(ReceiveCycleTest, ActivitySquareAlternatesRedAndTitleBar) {
  EXPECT_EQ(m_cycle.view().activity, colour::kRed);
  feedAndTick(measurementFrame(2, 0, 0), 2);
  EXPECT_EQ(m_cycle.view().activity, colour::kActiveTitleBar);
  feedAndTick(measurementFrame(2, 0, 0), 1);
  EXPECT_EQ(m_cycle.view().activity, colour::kRed);
}

TEST_F(ReceiveCycleTest, FailingCheckIsStillShownAdoptedAndLogged) {
  feedAndTick(measurementFrame(9, -32768, 32767, false), 2);
  EXPECT_EQ(m_cycle.view().verdict, QStringLiteral("数据校验错误"));
  EXPECT_EQ(m_cycle.view().xAngle, QStringLiteral("-327.68"));
  EXPECT_EQ(m_address, 9);
  EXPECT_EQ(logLines().size(), 1);
  EXPECT_EQ(m_cycle.counters().checkFailures, 1u);
}

TEST_F(ReceiveCycleTest, WholePassingFramesInOneBlockAreEachTakenInOrder) {
  feedAndTick(joined({measurementFrame(3, 100, 0), measurementFrame(4, 200, 0),
                      measurementFrame(5, 300, 0)}),
              2);
  const QStringList lines = logLines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("1     X轴：1.00")));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2     X轴：2.00")));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("3     X轴：3.00")));
  EXPECT_EQ(m_address, 5);
  EXPECT_EQ(m_cycle.view().xAngle, QStringLiteral("3.00"));
  EXPECT_EQ(m_cycle.counters().mergedBlocks, 1u);
}

TEST_F(ReceiveCycleTest, ACountThatNeverStandsStillIsReadAtTheBound) {
  int ticks = 0;
  while (m_cycle.counters().blocksRead == 0 && ticks < 1000) {
    feedAndTick(ByteBlock(100, 0x55));
    ++ticks;
  }
  EXPECT_EQ(m_cycle.counters().blocksRead, 1u);
  EXPECT_EQ(m_cycle.counters().boundedReads, 1u);
  EXPECT_EQ(m_port.bytesWaiting(), 0);
  EXPECT_EQ(ticks, ReceiveCycle::kReadBound / 100 + 1);
}

TEST_F(ReceiveCycleTest, ClosedPortSeesNothingAndVanishedDeviceIsReported) {
  int lost = 0;
  QObject::connect(&m_cycle, &ReceiveCycle::deviceLost, [&] { ++lost; });
  m_port.close();
  m_port.receive(measurementFrame(2, 1, 1));
  for (int i = 0; i < 3; ++i) m_cycle.tick();
  EXPECT_EQ(lost, 0);
  EXPECT_TRUE(logLines().isEmpty());

  ASSERT_TRUE(m_port.open().ok());
  m_port.unplug();
  m_cycle.tick();
  EXPECT_EQ(lost, 1);
  EXPECT_TRUE(logLines().isEmpty());
}

struct SlowLineCase {
  int baud;
  int ticksPerByte;  // how many 3 ms ticks one byte takes on the line, rounded up
};

TEST_F(ReceiveCycleTest, SlowLinesStillGiveWholeFrames) {
  const SlowLineCase cases[] = {{1200, 3}, {2400, 2}, {4800, 1}, {9600, 1}};
  int expectedLines = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    m_port.setSettings(lineSettingsText(c.baud));
    m_cycle.setBaud(c.baud);
    for (int frame = 0; frame < 3; ++frame) {
      for (const std::uint8_t byte : measurementFrame(2, 100 * frame, 0)) {
        m_port.receive({byte});
        for (int t = 0; t < c.ticksPerByte; ++t) m_cycle.tick();
      }
      for (int t = 0; t < 10; ++t) m_cycle.tick();  // the gap between frames
    }
    expectedLines += 3;
    EXPECT_EQ(logLines().size(), expectedLines);
    EXPECT_EQ(m_cycle.counters().blocksDropped, 0u);
  }
}

TEST(ReceiveCycleRule, StableTicksFollowTheBaudRate) {
  const std::pair<int, int> cases[] = {{1200, 8},  {2400, 4},  {4800, 2}, {9600, 1},
                                       {19200, 1}, {38400, 1}, {0, 1}};
  for (const auto& [baud, k] : cases) {
    EXPECT_EQ(ReceiveCycle::stableTicksFor(baud), k) << baud;
  }
}

}  // namespace
}  // namespace varendal
