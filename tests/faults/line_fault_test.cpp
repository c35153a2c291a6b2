// The virtual sensor spoils one output in five on purpose (split, merged, corrupt, noise), or
// hands every byte on in 16 ms bursts as a USB adapter does, while streaming at 50 frames/s
// on 9600 baud; the program must stay up, log every frame it accepts, and count every byte it
// could not take.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "fault_kind.h"
#include "pty_sensor.h"
#include "qt_serial_port.h"
#include "session_rig.h"
#include "wait_for.h"

namespace varendal {
namespace {

constexpr std::uint64_t kFrames = 60;  // twelve of them spoilt

struct FaultCase {
  FaultKind kind;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << faultKindName(c.kind); }

class LineFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LineFault, EveryAcceptedFrameIsLoggedInOrderAndEveryOtherByteIsCounted) {
  // Nothing crashes; the log holds exactly the accepted frames, in the order they were on
  // the line, each shown when accepted; every byte sent is in an accepted frame or counted
  // as dropped, so no failure is silent.
  const FaultKind kind = GetParam().kind;
  PtySensor sensor(SensorSettings{.address = 2, .baud = 9600, .seed = 1, .fault = kind});
  ASSERT_TRUE(sensor.start().ok());
  QTemporaryDir dir;
  QtSerialPort port;
  SessionRig rig(port, dir.path());
  ASSERT_TRUE(rig.session().startUp(QStringLiteral("2")).ok);
  rig.portControl().openToggle(QString::fromStdString(sensor.devicePath()));
  ASSERT_TRUE(port.isOpen()) << rig.portControl().view().errorDetail.toStdString();
  sensor.keepSentBytes(true);
  ASSERT_TRUE(rig.startStreaming());

  ASSERT_TRUE(waitFor([&] { return sensor.framesSent() >= kFrames; }));
  // A single output ends the stream.
  ASSERT_TRUE(rig.commands().sendCommand(code::kSingleOutput, false));
  const LinkCounters& counters = rig.cycle().counters();
  // Garbage may follow the last frame: the line is done once the sensor has taken the single
  // output and has nothing left to send, and then every byte it sent must be taken.
  const auto allTaken = [&] {
    return sensor.commandsAccepted() == 3 && sensor.bytesPending() == 0 &&
           rig.frames().size() * kMeasurementFrameSize + counters.bytesDropped +
                   counters.bytesHeld ==
               sensor.bytesSent();
  };
  ASSERT_TRUE(waitFor(allTaken)) << "sent " << sensor.bytesSent() << " bytes, accepted "
                                 << rig.frames().size() << " frames, dropped "
                                 << counters.bytesDropped << " bytes";

  const std::vector<SessionRig::Frame>& frames = rig.frames();
  EXPECT_EQ(counters.framesAccepted, frames.size());
  const QStringList lines = logLines(rig.session().log().workingPath());
  ASSERT_EQ(lines.size(), qsizetype(frames.size()));
  std::uint64_t failing = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const Measurement& m = frames[i].accepted.measurement;
    EXPECT_TRUE(lines[qsizetype(i)].startsWith(lineStart(int(i) + 1, m)))
        << lines[qsizetype(i)].toStdString();
    EXPECT_TRUE(frames[i].shown);
    if (!m.checkOk) ++failing;
  }
  EXPECT_EQ(counters.checkFailures, failing);
  const ByteBlock line = sensor.sentBytes();
  ASSERT_EQ(line.size(), sensor.bytesSent());
  EXPECT_TRUE(inOrderWithin(frames, line));

  switch (kind) {
    case FaultKind::Merged: {
      // Two passing frames in one block are taken apart: every frame sent is accepted.
      EXPECT_EQ(frames.size(), framesOf(line).size());
      EXPECT_EQ(frames.size(), sensor.framesSent());
      EXPECT_GE(counters.mergedBlocks, 1u);
      EXPECT_EQ(counters.blocksDropped, 0u);
      break;
    }
    case FaultKind::Corrupt: {
      // A corrupt frame read alone is shown and logged with the failing verdict; one read
      // together with another frame is dropped with it and its bytes counted.
      std::uint64_t corruptSent = 0;
      for (const ByteBlock& f : framesOf(line)) corruptSent += xorOf(f) != 0 ? 1 : 0;
      EXPECT_GE(corruptSent, kFrames / 5);
      EXPECT_GE(failing, 1u);
      EXPECT_GE(failing + counters.bytesDropped / kMeasurementFrameSize, corruptSent);
      EXPECT_EQ(counters.bytesDropped % kMeasurementFrameSize, 0u);
      break;
    }
    case FaultKind::Split:
      // The first piece of a split frame is held until the rest comes: none is lost.
      EXPECT_EQ(failing, 0u);
      EXPECT_EQ(frames.size(), sensor.framesSent());
      EXPECT_EQ(counters.bytesDropped, 0u);
      EXPECT_GE(counters.tailsHeld, 1u);
      break;
    case FaultKind::Noise:
      // Garbage after a frame is dropped on its own or takes the frame down with it.
      EXPECT_EQ(failing, 0u);
      EXPECT_GT(line.size(), sensor.framesSent() * kMeasurementFrameSize);
      EXPECT_GE(counters.blocksDropped, 1u);
      break;
    case FaultKind::UsbBurst:
      // Frames cut where the adapter's beat fell are put together again: none is lost.
      EXPECT_EQ(failing, 0u);
      EXPECT_EQ(frames.size(), sensor.framesSent());
      EXPECT_EQ(counters.bytesDropped, 0u);
      EXPECT_GE(counters.tailsHeld, 1u);
      break;
    case FaultKind::None:
      break;
  }
  std::cout << "[ fault    ] " << faultKindName(kind) << ": sent " << sensor.framesSent()
            << " frames, accepted " << frames.size() << " (" << failing
            << " failing their check), dropped " << counters.blocksDropped << " blocks of "
            << counters.bytesDropped << " bytes, " << counters.mergedBlocks << " merged\n";
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineFault,
                         ::testing::Values(FaultCase{FaultKind::Split},
                                           FaultCase{FaultKind::Merged},
                                           FaultCase{FaultKind::Corrupt},
                                           FaultCase{FaultKind::Noise},
                                           FaultCase{FaultKind::UsbBurst}),
                         [](const auto& info) {
                           std::string name(faultKindName(info.param.kind));
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace varendal
