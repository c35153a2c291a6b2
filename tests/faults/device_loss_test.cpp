// The sensor's device vanishes while it streams: the loss is shown, the port closed, the log
// keeps what arrived, and the toggle opens the device again once it is back.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "pty_sensor.h"
#include "qt_serial_port.h"
#include "session_rig.h"
#include "wait_for.h"

namespace varendal {
namespace {

// Every log line carries its number and the angles of the frame at the same place of
// `expected`.
void expectLinesMatch(const QStringList& lines, const std::vector<ByteBlock>& expected) {
  ASSERT_EQ(lines.size(), qsizetype(expected.size()));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(lines[i].startsWith(lineStart(int(i) + 1, decoded(expected[std::size_t(i)]))))
        << lines[i].toStdString();
  }
}

TEST(DeviceLoss, UnplugWhileStreamingShowsTheLossAndLosesNoFrameThatArrived) {
  // Pulling the plug mid-stream closes the port and says so once; every frame sent before
  // the unplug is in the log except those still on their way, which the unplug cut off;
  // after replugging, one click opens again and the numbering goes on unbroken.
  QTemporaryDir dir;
  const QString link = dir.filePath(QStringLiteral("sensor"));
  PtySensor sensor(SensorSettings{}, link.toStdString());
  ASSERT_TRUE(sensor.start().ok());
  QtSerialPort port;
  SessionRig rig(port, dir.filePath(QStringLiteral("log")));
  ASSERT_TRUE(rig.session().startUp(QStringLiteral("2")).ok);
  const QString logPath = rig.session().log().workingPath();

  rig.portControl().openToggle(link);
  ASSERT_TRUE(port.isOpen()) << rig.portControl().view().errorDetail.toStdString();
  sensor.keepSentBytes(true);
  ASSERT_TRUE(rig.startStreaming());
  ASSERT_TRUE(waitFor([&] { return rig.frames().size() >= 20; }));
  // Caught up with the line: every frame sent so far has been read.
  ASSERT_TRUE(waitFor([&] { return rig.frames().size() >= sensor.framesSent(); }));
  const std::size_t caughtUp = rig.frames().size();

  sensor.unplug();
  // Nothing reaches the line while unplugged, so this counts every frame that went out.
  const std::uint64_t sentBeforeUnplug = sensor.framesSent();
  ASSERT_TRUE(waitFor([&] { return rig.lossReports() > 0; }));
  const std::uint64_t ticksAtLoss = rig.ticks();
  ASSERT_TRUE(waitFor([&] { return rig.ticks() > ticksAtLoss + 50; }));

  EXPECT_EQ(rig.lossReports(), 1);
  EXPECT_FALSE(port.isOpen());
  const PortControlView& view = rig.portControl().view();
  EXPECT_EQ(view.errorText, QStringLiteral("串口已断开"));
  EXPECT_EQ(view.indicator, colour::kMenuText);
  EXPECT_EQ(view.caption, QString::fromUtf8(kOpenCaption));

  const std::vector<ByteBlock> sent = framesOf(sensor.sentBytes());
  ASSERT_EQ(sent.size(), sentBeforeUnplug);
  const std::size_t logged = rig.frames().size();
  EXPECT_GE(logged, caughtUp);
  EXPECT_LE(logged, sent.size());
  expectLinesMatch(logLines(logPath), {sent.begin(), sent.begin() + std::ptrdiff_t(logged)});

  ASSERT_TRUE(sensor.replug().ok());
  rig.portControl().openToggle(link);
  ASSERT_TRUE(port.isOpen()) << rig.portControl().view().errorDetail.toStdString();
  EXPECT_EQ(rig.portControl().view().caption, QString::fromUtf8(kCloseCaption));
  EXPECT_TRUE(rig.portControl().view().errorText.isEmpty());
  // The sensor kept streaming while unplugged; its frames flow again.
  ASSERT_TRUE(waitFor([&] { return rig.frames().size() >= logged + 20; }));

  std::vector<ByteBlock> expected(sent.begin(), sent.begin() + std::ptrdiff_t(logged));
  const std::vector<ByteBlock> all = framesOf(sensor.sentBytes());
  expected.insert(expected.end(), all.begin() + std::ptrdiff_t(sent.size()), all.end());
  const QStringList lines = logLines(logPath);
  // Frames sent after this look are not read yet.
  ASSERT_GE(expected.size(), std::size_t(lines.size()));
  expected.resize(std::size_t(lines.size()));
  expectLinesMatch(lines, expected);
  EXPECT_EQ(rig.cycle().counters().blocksDropped, 0u);
}

}  // namespace
}  // namespace varendal
