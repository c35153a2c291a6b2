// The bus on Qt's event loop: the answer is waited for on the port, a timer ends a wait that
// no answer ends.
#include "bus_poll_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "bus_monitor.h"
#include "bus_timing.h"
#include "command_frames.h"
#include "fake_serial_lines.h"
#include "frames.h"
#include "wait_for.h"

namespace varendal {
namespace {

const QString kPath = QStringLiteral("/dev/ttyBUS0");

// A monitor on a fake line run by its timer; what the line is sent is noted with the time.
struct LoopRig {
  LoopRig() {
    lines.addDevice(kPath, [this](const ByteBlock& written, int) {
      sentAtUs.push_back(timer.nowUs());
      commands.push_back(written);
      return ByteBlock{};
    });
    QObject::connect(&monitor, &BusMonitor::frameCredited,
                     [this](const QString&, const AcceptedFrame& f) { credited.push_back(f); });
  }
  FakeSerialPort& port() { return *lines.openPort(kPath); }
  const AddressStats& stats(std::size_t i) const { return monitor.stats().at(i); }

  FakeSerialLines lines;
  BusMonitor monitor{[this] { return lines.makePort(); }, [] { return std::int64_t(0); }};
  BusPollTimer timer{monitor};
  std::vector<std::int64_t> sentAtUs;
  std::vector<ByteBlock> commands;
  std::vector<AcceptedFrame> credited;
};

// The pieces an answer arrives in, as a driver hands them on.
const std::vector<std::vector<std::size_t>> kPieces = {{15}, {1, 14}, {5, 5, 5}, {3, 11, 1}};

TEST(BusPollTimer, AnAnswerSplitOverSeveralReadsIsTakenInTheWakeOfItsLastPiece) {
  for (const std::vector<std::size_t>& pieces : kPieces) {
    SCOPED_TRACE(testing::Message() << pieces.size() << " pieces, the first " << pieces[0]);
    LoopRig rig;
    rig.monitor.setBusWaitMs(kBusWaitMaxMs);
    ASSERT_TRUE(rig.monitor.start(kPath, QStringLiteral("9600"), QStringLiteral("1,2")));
    ASSERT_EQ(rig.commands.size(), 1u);

    // Each piece is told by the port's notification; no timer is run in between.
    const ByteBlock answer = measurementFrame(1, 321, -7);
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_TRUE(rig.credited.empty()) << "before piece " << i + 1;
      rig.port().receive(
          ByteBlock(answer.begin() + long(at), answer.begin() + long(at + pieces[i])));
      at += pieces[i];
    }

    ASSERT_EQ(rig.credited.size(), 1u);
    EXPECT_EQ(rig.credited[0].bytes, answer);
    EXPECT_EQ(rig.credited[0].measurement.xCenti, 321);
    // The next address was polled in the same wake.
    ASSERT_EQ(rig.commands.size(), 2u);
    EXPECT_EQ(rig.commands[1], buildCommandFrame(2, code::kSingleOutput));
    EXPECT_EQ(rig.stats(0).pollsUnanswered, 0u);
  }
}

TEST(BusPollTimer, AnAnswerThatNeverComesIsAMissAtTheAllowance) {
  constexpr int kWaitMs = 20;
  constexpr std::uint32_t kBaud = 38400;
  LoopRig rig;
  rig.monitor.setBusWaitMs(kWaitMs);
  ASSERT_TRUE(rig.monitor.start(kPath, QString::number(kBaud), QStringLiteral("1,2")));
  ASSERT_TRUE(waitFor([&] { return rig.commands.size() >= 3; }));

  EXPECT_EQ(rig.commands[1], buildCommandFrame(2, code::kSingleOutput));
  EXPECT_EQ(rig.commands[2], buildCommandFrame(1, code::kSingleOutput));
  EXPECT_EQ(rig.stats(0).pollsUnanswered, 1u);
  EXPECT_EQ(rig.stats(1).pollsUnanswered, 1u);
  // Not before the time-out: the command and the answer on the line, and the wait.
  const std::int64_t timeoutUs = answerTimeoutUs(kBaud, kWaitMs * 1000);
  EXPECT_GE(rig.sentAtUs[1] - rig.sentAtUs[0], timeoutUs);
  EXPECT_GE(rig.sentAtUs[2] - rig.sentAtUs[1], timeoutUs);
  EXPECT_TRUE(rig.credited.empty());
}

}  // namespace
}  // namespace varendal
