/*
 * Drives a receive cycle tick by tick on a fake port and a fake clock. A tick compares the number
 * of waiting bytes with the last one; the port is read once that number has stood still long
 * enough for the baud rate, or has passed a bound. The block read is split into frames, which set
 * the shared address, the readouts and the log in order, while the start of an unfinished frame is
 * held for the next block. The counters are used to show that no byte goes missing on the way.
 */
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
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on the log
    // and the open port.
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(m_log.createLog().ok);
    ASSERT_TRUE(m_port.open().ok());
    QObject::connect(&m_cycle, &ReceiveCycle::pollingStarted, [this] { ++m_timerStarts; });
  }

  // Feeds bytes, then ticks the given number of times.
  void feedAndTick(const ByteBlock& bytes, int ticks = 1) {
    m_port.receive(bytes);
    // After a change in the number of waiting bytes, one tick only notes the new count and the
    // next finds it unchanged and reads. That is why most tests ask for 2 ticks, while 1 leaves
    // the bytes waiting unless the count equals the last one.
    for (int i = 0; i < ticks; ++i) m_cycle.tick();
  }

  // The qualified name is needed because this member hides the free function of the same name.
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
  // 61 seconds is more than a minute, so the minute must change whatever second the clock started
  // on.
  m_clock.advanceMs(61'000);
  m_cycle.tick();
  EXPECT_EQ(m_texts.time, QStringLiteral("09:06"));
}

TEST_F(ReceiveCycleTest, FrameArrivingOverSeveralTicksIsReadWhenTheCountStandsStill) {
  const ByteBlock frame = measurementFrame(2, 1234, -1);
  feedAndTick(ByteBlock(frame.begin(), frame.begin() + 6));  // count 6
  feedAndTick(ByteBlock(frame.begin() + 6, frame.end()));    // count 15
  // Both ticks so far saw a new count, 6 and then 15, so nothing has been read and the readout
  // still has its initial single space.
  EXPECT_EQ(m_cycle.view().hexText, QStringLiteral(" "));
  m_cycle.tick();  // count 15 again: read
  // The angles are signed 16-bit hundredths of a degree, high byte first: 04 D2 is 1234 and gives
  // 12.34, FF FF is -1 and gives -0.01.
  EXPECT_EQ(m_cycle.view().xAngle, QStringLiteral("12.34"));
  EXPECT_EQ(m_cycle.view().yAngle, QStringLiteral("-0.01"));
  EXPECT_EQ(m_cycle.view().address, QStringLiteral("2"));
  // The raw values are shown unsigned: 80 10 reads 32784, not a negative number.
  EXPECT_EQ(m_cycle.view().xRaw, QString::number(0x8010));
  EXPECT_EQ(m_cycle.view().yRaw, QString::number(0x7FF0));
  // Bytes are dumped without leading zeros, with a space after each one, the last included. The
  // check byte is taken from the frame itself.
  EXPECT_EQ(m_cycle.view().hexText, QStringLiteral("AA AA F 2 A1 80 10 7F F0 4 D2 FF FF 0 ") +
                                        QString::number(frame[14], 16).toUpper() + u' ');
  EXPECT_EQ(m_cycle.view().verdict, QStringLiteral("数据校验正确"));
  EXPECT_EQ(logLines().size(), 1);
}

TEST_F(ReceiveCycleTest, SameCountRightAfterAReadIsReadAtOnce) {
  feedAndTick(measurementFrame(2, 100, 200), 2);
  ASSERT_EQ(logLines().size(), 1);
  // The last count is still 15 from the block just read, so 15 new bytes look like a count that
  // stood still and one tick is enough.
  feedAndTick(measurementFrame(2, 300, 400), 1);  // count 15 == lastInCount
  EXPECT_EQ(m_cycle.view().xAngle, QStringLiteral("3.00"));
  EXPECT_EQ(logLines().size(), 2);
}

TEST_F(ReceiveCycleTest, WrongLengthBlocksOnlyToggleTheActivitySquare) {
  const ByteBlock frame = measurementFrame(2, 100, 200);
  // None of them ends in the start of a frame, which would be held for the next block.
  const ByteBlock cases[] = {
      ByteBlock(frame.begin() + 1, frame.end()),
      joined({frame, ByteBlock{0x00}}),
      joined({frame, measurementFrame(2, 1, 1, false)}),  // 30 bytes with a failing piece
      joined({frame, ByteBlock(frame.begin() + 5, frame.begin() + 10)}),
  };
  // The square has two colours and changes with each block read, so every case is compared with
  // the colour the case before it left.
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
  // A block of exactly one frame is taken even when its check fails: the address becomes 9 and a
  // line is logged, and only the verdict and the counter tell it apart. The angles are the two
  // ends of the 16-bit range.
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
  // The frames are applied one after another, so the address and the readouts end with those of
  // the last one, while the log keeps all three.
  EXPECT_EQ(m_address, 5);
  EXPECT_EQ(m_cycle.view().xAngle, QStringLiteral("3.00"));
  // Counts the block that held several frames, not the frames in it.
  EXPECT_EQ(m_cycle.counters().mergedBlocks, 1u);
}

ByteBlock part(const ByteBlock& b, std::size_t from, std::size_t to) {
  return ByteBlock(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(to));
}

TEST_F(ReceiveCycleTest, FrameCutByAPauseIsHeldUnseenAndShownOnceWhole) {
  const ByteBlock frame = measurementFrame(7, 1234, -1);
  const Colour before = m_cycle.view().activity;
  feedAndTick(part(frame, 0, 10), 2);  // read: the count stood still inside the frame
  EXPECT_EQ(m_port.bytesWaiting(), 0);
  EXPECT_NE(m_cycle.view().activity, before);
  EXPECT_EQ(m_cycle.view().hexText, QStringLiteral(" "));
  EXPECT_EQ(m_cycle.view().verdict, QStringLiteral(" "));
  EXPECT_EQ(m_address, 2);
  EXPECT_TRUE(logLines().isEmpty());
  EXPECT_EQ(m_cycle.counters().bytesHeld, 10u);

  feedAndTick(part(frame, 10, 15), 2);
  EXPECT_EQ(m_cycle.view().hexText, QString::fromStdString(hexDump(frame)));
  EXPECT_EQ(m_cycle.view().xAngle, QStringLiteral("12.34"));
  EXPECT_EQ(m_cycle.view().verdict, QStringLiteral("数据校验正确"));
  EXPECT_EQ(m_address, 7);
  EXPECT_EQ(logLines().size(), 1);
  // bytesHeld is the amount held now and falls back to 0 once the frame is whole; tailsHeld counts
  // how often something was held and stays at 1.
  const LinkCounters& c = m_cycle.counters();
  EXPECT_EQ(c.blocksRead, 2u);
  EXPECT_EQ(c.blocksDropped, 0u);
  EXPECT_EQ(c.bytesDropped, 0u);
  EXPECT_EQ(c.bytesHeld, 0u);
  EXPECT_EQ(c.tailsHeld, 1u);
}

TEST_F(ReceiveCycleTest, FramesReadWithTheStartOfTheNextAreAllLoggedInOrder) {
  std::vector<ByteBlock> frames;
  for (int i = 1; i <= 6; ++i) frames.push_back(measurementFrame(2, std::int16_t(100 * i), 0));
  // 4 * 15 + 6 = 66 bytes come first, then 9 + 15 = 24, so neither block is a whole number of
  // frames.
  feedAndTick(joined({frames[0], frames[1], frames[2], frames[3], part(frames[4], 0, 6)}), 2);
  EXPECT_EQ(logLines().size(), 4);
  EXPECT_EQ(m_cycle.view().xAngle, QStringLiteral("4.00"));
  feedAndTick(joined({part(frames[4], 6, 15), frames[5]}), 2);
  const QStringList lines = logLines();
  ASSERT_EQ(lines.size(), 6);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].startsWith(
        QStringLiteral("%1X轴：%2.00").arg(QString::number(i + 1).leftJustified(6)).arg(i + 1)))
        << lines[i].toStdString();
  }
  EXPECT_EQ(m_cycle.view().xAngle, QStringLiteral("6.00"));
  EXPECT_EQ(m_cycle.counters().mergedBlocks, 2u);
  EXPECT_EQ(m_cycle.counters().bytesDropped, 0u);
}

struct HeldThenFifteenCase {
  const char* name;
  ByteBlock block;  // 15 bytes that fail the check on their own
  ByteBlock shown;  // the frame the readouts then show
  const char* verdict;
  quint64 bytesDropped;
  quint64 bytesHeld;
};

TEST_F(ReceiveCycleTest, HeldStartFollowedByFifteenBytesThatFailTheirCheck) {
  const ByteBlock first = measurementFrame(3, 100, 0);
  const ByteBlock next = measurementFrame(4, 200, 0);
  const ByteBlock corrupt = measurementFrame(5, 300, 0, false);
  const HeldThenFifteenCase cases[] = {
      // They finish the held frame and begin the next: the finished frame is shown, the
      // beginning held in turn.
      {"finish and begin", joined({part(first, 5, 15), part(next, 0, 5)}), first, "数据校验正确", 0,
       5},
      // They do not finish it: the held bytes are dropped and the 15 bytes are one frame, shown
      // with its failing check like any 15-byte block.
      {"a frame of their own", corrupt, corrupt, "数据校验错误", 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both conditions are what the case is about: with another length, or with a passing check,
    // the block would not raise the question whether it belongs to the held bytes.
    ASSERT_EQ(c.block.size(), kMeasurementFrameSize);
    ASSERT_NE(xorOf(c.block), 0);
    // Each case gets its own log, port, address and cycle, because the line count and the counters
    // are compared with values that start from zero.
    QTemporaryDir dir;
    FakeSerialPort port;
    ASSERT_TRUE(port.open().ok());
    AngleLog log(dir.path(), m_texts);
    ASSERT_TRUE(log.createLog().ok);
    std::uint8_t address = 2;
    ReceiveCycle cycle(port, log, m_texts, address, m_clock);
    port.receive(part(first, 0, 5));
    cycle.tick();
    cycle.tick();
    port.receive(c.block);
    cycle.tick();
    cycle.tick();
    EXPECT_EQ(cycle.view().hexText, QString::fromStdString(hexDump(c.shown)));
    EXPECT_EQ(cycle.view().verdict, QString::fromUtf8(c.verdict));
    // Byte 3 of a frame is its address: 3 for the finished frame, 5 for the one with the failing
    // check.
    EXPECT_EQ(address, c.shown[3]);
    EXPECT_EQ(varendal::logLines(log.workingPath()).size(), 1);
    EXPECT_EQ(cycle.counters().bytesDropped, c.bytesDropped);
    EXPECT_EQ(cycle.counters().bytesHeld, c.bytesHeld);
  }
}

TEST_F(ReceiveCycleTest, FullLineKeepsEveryWholeFrame) {
  // Frames back to back, a few bytes each tick, so the count never stands still and is read
  // at the bound, inside a frame; one byte changed in frame 100 costs that frame only.
  constexpr int kFrames = 700;
  constexpr int kHit = 100;
  ByteBlock line;
  for (int i = 0; i < kFrames; ++i) {
    ByteBlock f = measurementFrame(2, std::int16_t(i), std::int16_t(-i));
    // One flipped bit in a data byte is enough to make the XOR check fail; the frame keeps its
    // length, so its neighbours stay in place.
    if (i == kHit) f[7] ^= 0x01;
    line.insert(line.end(), f.begin(), f.end());
  }
  for (std::size_t at = 0; at < line.size(); at += 7) {
    feedAndTick(part(line, at, std::min(at + 7, line.size())));
  }
  // No more bytes arrive, so the count now stands still and what is left after the last read at
  // the bound is read too.
  m_cycle.tick();
  m_cycle.tick();
  const LinkCounters& c = m_cycle.counters();
  EXPECT_GE(c.boundedReads, 2u);
  EXPECT_EQ(c.framesAccepted, quint64(kFrames - 1));
  // The damaged frame is dropped as 15 bytes and does not count as a check failure, because it sat
  // in a longer block. A frame that arrives alone and fails its check is counted and shown
  // instead.
  EXPECT_EQ(c.bytesDropped, kMeasurementFrameSize);
  EXPECT_EQ(c.bytesHeld, 0u);
  EXPECT_EQ(c.checkFailures, 0u);
  const QStringList lines = logLines();
  ASSERT_EQ(lines.size(), kFrames - 1);
  // Index 99 still holds frame 99 with 0.99, but index 100 holds frame 101 with 1.01, as frame 100
  // left no line.
  EXPECT_TRUE(lines[kHit - 1].contains(QStringLiteral("X轴：0.%1").arg(kHit - 1)));
  EXPECT_TRUE(lines[kHit].contains(QStringLiteral("X轴：1.01")));
  EXPECT_EQ(m_cycle.view().xAngle, QStringLiteral("6.99"));
}

TEST_F(ReceiveCycleTest, FullLineStoppedBeforeTheBoundKeepsEveryWholeFrame) {
  // 100 frames back to back at 2400 baud with one junk byte in the middle: the count moves
  // every tick until the line goes quiet, and the 1501 bytes are read as one block.
  constexpr int kFrames = 100;
  m_cycle.setBaud(2400);
  ByteBlock line;
  for (int i = 0; i < kFrames; ++i) {
    if (i == kFrames / 2) line.push_back(0x55);
    const ByteBlock f = measurementFrame(2, std::int16_t(i), std::int16_t(-i));
    line.insert(line.end(), f.begin(), f.end());
  }
  ASSERT_EQ(line.size(), 1501u);
  // 1501 bytes in steps of 7 make 214 full steps and a last one of 3 bytes. Every tick therefore
  // sees a higher count, and nothing is read during the loop.
  for (std::size_t at = 0; at < line.size(); at += 7) {
    feedAndTick(part(line, at, std::min(at + 7, line.size())));
  }
  ASSERT_EQ(m_cycle.counters().blocksRead, 0u);
  // At 2400 baud the count must stand still for 4 ticks. The tick of the last step already noted
  // the final count, so exactly these 4 bring the read.
  for (int i = 0; i < ReceiveCycle::stableTicksFor(2400); ++i) m_cycle.tick();
  const LinkCounters& c = m_cycle.counters();
  EXPECT_EQ(c.blocksRead, 1u);
  EXPECT_EQ(c.boundedReads, 0u);
  EXPECT_EQ(c.framesAccepted, quint64(kFrames));
  EXPECT_EQ(c.bytesDropped, 1u);
  EXPECT_EQ(c.blocksDropped, 0u);
  EXPECT_EQ(c.bytesHeld, 0u);
  EXPECT_EQ(c.mergedBlocks, 1u);
  EXPECT_EQ(logLines().size(), kFrames);
  EXPECT_EQ(m_cycle.view().xAngle, QStringLiteral("0.99"));
}

TEST_F(ReceiveCycleTest, AHeldPieceGivenUpIsADroppedBlock) {
  const ByteBlock stale = measurementFrame(2, 100, -100);
  const ByteBlock next = measurementFrame(3, 200, -200);
  feedAndTick(part(stale, 0, 14), 2);
  EXPECT_EQ(m_cycle.counters().bytesHeld, 14u);
  EXPECT_EQ(m_cycle.counters().blocksDropped, 0u);
  EXPECT_EQ(m_cycle.counters().bytesDropped, 0u);

  // The next block does not finish it: the 14 bytes are given up, the frame taken alone.
  feedAndTick(next, 2);
  const LinkCounters& c = m_cycle.counters();
  EXPECT_EQ(c.framesAccepted, 1u);
  EXPECT_EQ(c.bytesHeld, 0u);
  EXPECT_EQ(c.bytesDropped, 14u);
  EXPECT_EQ(c.blocksDropped, 1u);
  // 1 * 15 + 14 + 0 = 29, which is the 14 bytes of the first piece and the 15 of the second.
  EXPECT_EQ(c.framesAccepted * kMeasurementFrameSize + c.bytesDropped + c.bytesHeld, 29u);
  EXPECT_EQ(m_address, 3);
}

TEST_F(ReceiveCycleTest, ACountThatNeverStandsStillIsReadAtTheBound) {
  int ticks = 0;
  // The limit of 1000 ends the loop should no read ever happen; the checks below then fail instead
  // of the test hanging.
  while (m_cycle.counters().blocksRead == 0 && ticks < 1000) {
    feedAndTick(ByteBlock(100, 0x55));
    ++ticks;
  }
  EXPECT_EQ(m_cycle.counters().blocksRead, 1u);
  EXPECT_EQ(m_cycle.counters().boundedReads, 1u);
  EXPECT_EQ(m_port.bytesWaiting(), 0);
  // After kReadBound / 100 steps of 100 bytes the count is at most at the bound. The next step
  // takes it past, and the same tick reads everything.
  EXPECT_EQ(ticks, ReceiveCycle::kReadBound / 100 + 1);
}

TEST_F(ReceiveCycleTest, ClosedPortSeesNothingAndVanishedDeviceIsReported) {
  int lost = 0;
  QObject::connect(&m_cycle, &ReceiveCycle::deviceLost, [&] { ++lost; });
  m_port.close();
  // SetUp opened the port, so it has to be closed first; ticks on a port closed on purpose must
  // not be taken for a lost device.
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
  // With 10 bits to a byte, 1200 baud needs about 8.3 ms, hence 3 ticks, and 2400 baud about 4.2
  // ms, hence 2. During the extra ticks the count stands still in the middle of a frame.
  int ticksPerByte;  // how many 3 ms ticks one byte takes on the line, rounded up
};

TEST_F(ReceiveCycleTest, SlowLinesStillGiveWholeFrames) {
  const SlowLineCase cases[] = {{1200, 3}, {2400, 2}, {4800, 1}, {9600, 1}};
  int expectedLines = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    m_port.setSettings(lineSettingsText(c.baud));
    // The cycle is told the rate separately from the port, because the number of quiet ticks it
    // waits for depends on it. At 1200 baud it waits for 8, so the 2 unchanged ticks between two
    // bytes do not cut the frame.
    m_cycle.setBaud(c.baud);
    for (int frame = 0; frame < 3; ++frame) {
      for (const std::uint8_t byte : measurementFrame(2, 100 * frame, 0)) {
        m_port.receive({byte});
        for (int t = 0; t < c.ticksPerByte; ++t) m_cycle.tick();
      }
      // Ten ticks are more than the 8 needed at the slowest rate, so each frame is read before the
      // next one begins.
      for (int t = 0; t < 10; ++t) m_cycle.tick();  // the gap between frames
    }
    // All rates write to the same log, so the expected number of lines grows from 3 to 12.
    expectedLines += 3;
    EXPECT_EQ(logLines().size(), expectedLines);
    EXPECT_EQ(m_cycle.counters().blocksDropped, 0u);
  }
}

TEST(ReceiveCycleRule, StableTicksFollowTheBaudRate) {
  // The expected values are 9600 divided by the rate and not less than 1: 9600 / 1200 = 8, while
  // 19200 stays at 1. A rate of 0 must give 1 as well.
  const std::pair<int, int> cases[] = {{1200, 8},  {2400, 4},  {4800, 2}, {9600, 1},
                                       {19200, 1}, {38400, 1}, {0, 1}};
  for (const auto& [baud, k] : cases) {
    EXPECT_EQ(ReceiveCycle::stableTicksFor(baud), k) << baud;
  }
}

}  // namespace
}  // namespace varendal
