// The log cannot be written for a while in the middle of a run: the failure is reported
// for each frame, the program goes on showing frames, and once the log can be written
// again it resumes with its numbering unbroken.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "pty_sensor.h"
#include "qt_serial_port.h"
#include "session_rig.h"
#include "wait_for.h"

namespace varendal {
namespace {

// The limit that FileCannotGrow lowers and gives back.
rlimit g_fileSizeLimit{};

// Permission bits do not stop root, who runs these tests in containers; what stands in the
// working file's place stops every user alike.
struct LogObstacle {
  const char* name;
  int error;  // what the system says when a line is appended
  bool (*put)(const char* path);
  bool (*take)(const char* path);
};

const LogObstacle kObstacles[] = {
    // A directory under the working file's name: the log cannot be opened for appending.
    {"WorkingFileIsADirectory", EISDIR, [](const char* p) { return ::mkdir(p, 0777) == 0; },
     [](const char* p) { return ::rmdir(p) == 0; }},
    // A link under the working name is never written through, not even to a device.
    {"WorkingFileIsALink", ELOOP, [](const char* p) { return ::symlink("/dev/full", p) == 0; },
     [](const char* p) { return ::unlink(p) == 0; }},
    // A FIFO without a reader would hold the window until one came; it is refused at once.
    {"WorkingFileIsAFifo", ENXIO, [](const char* p) { return ::mkfifo(p, 0666) == 0; },
     [](const char* p) { return ::unlink(p) == 0; }},
    // The file opens, but no byte can be written, as on a full disk.
    {"FileCannotGrow", EFBIG,
     [](const char*) {
       std::signal(SIGXFSZ, SIG_IGN);
       if (::getrlimit(RLIMIT_FSIZE, &g_fileSizeLimit) != 0) return false;
       const rlimit none{0, g_fileSizeLimit.rlim_max};
       return ::setrlimit(RLIMIT_FSIZE, &none) == 0;
     },
     [](const char* p) {
       return ::setrlimit(RLIMIT_FSIZE, &g_fileSizeLimit) == 0 && ::unlink(p) == 0;
     }},
};

void PrintTo(const LogObstacle& c, std::ostream* os) { *os << c.name; }

class LogFailure : public ::testing::TestWithParam<LogObstacle> {};

TEST_P(LogFailure, EachLostLineIsReportedFramesStayShownAndNumberingResumesUnbroken) {
  // While the log cannot be written, every accepted frame reports "日志写入失败" with the
  // system's reason and is still shown, ticks go on; afterwards line n carries number n and
  // the log holds exactly the frames whose line was written, in order.
  const LogObstacle obstacle = GetParam();
  PtySensor sensor;
  ASSERT_TRUE(sensor.start().ok());
  QTemporaryDir dir;
  QtSerialPort port;
  SessionRig rig(port, dir.path());
  ASSERT_TRUE(rig.session().startUp(QStringLiteral("2")).ok);
  const QString path = rig.session().log().workingPath();
  const QByteArray working = QFile::encodeName(path);
  const QByteArray aside = QFile::encodeName(dir.filePath(QStringLiteral("aside.txt")));
  rig.portControl().openToggle(QString::fromStdString(sensor.devicePath()));
  ASSERT_TRUE(port.isOpen()) << rig.portControl().view().errorDetail.toStdString();
  ASSERT_TRUE(rig.startStreaming());
  ASSERT_TRUE(waitFor([&] { return rig.frames().size() >= 10; }));

  // Between two ticks, as everything here runs on the event loop's thread.
  ASSERT_EQ(::rename(working.constData(), aside.constData()), 0) << std::strerror(errno);
  ASSERT_TRUE(obstacle.put(working.constData())) << std::strerror(errno);
  const std::size_t framesBefore = rig.frames().size();
  const int counterBefore = rig.session().log().recordCounter();
  ASSERT_TRUE(waitFor([&] { return rig.logFailures().size() >= 10; }));
  const std::uint64_t ticksInFailure = rig.ticks();
  EXPECT_EQ(rig.session().log().recordCounter(), counterBefore);
  ASSERT_TRUE(obstacle.take(working.constData())) << std::strerror(errno);
  ASSERT_EQ(::rename(aside.constData(), working.constData()), 0) << std::strerror(errno);
  const std::size_t framesInFailure = rig.frames().size() - framesBefore;

  ASSERT_TRUE(waitFor([&] { return rig.frames().size() >= framesBefore + framesInFailure + 10; }));
  EXPECT_GT(rig.ticks(), ticksInFailure);

  // Every failure is reported, one for each frame whose line was lost, and none else.
  const std::vector<SessionRig::Frame>& frames = rig.frames();
  ASSERT_EQ(rig.logFailures().size(), framesInFailure);
  for (const LogStatus& failure : rig.logFailures()) {
    EXPECT_FALSE(failure.ok);
    EXPECT_EQ(failure.shortText, QStringLiteral("日志写入失败"));
    EXPECT_EQ(failure.detail, fromLocaleCharset(std::strerror(obstacle.error)));
  }
  std::vector<const SessionRig::Frame*> written;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(frames[i].shown);
    EXPECT_EQ(frames[i].logFailed, i >= framesBefore && i < framesBefore + framesInFailure);
    if (!frames[i].logFailed) written.push_back(&frames[i]);
  }

  const QStringList lines = logLines(path);
  ASSERT_EQ(lines.size(), qsizetype(written.size()));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(
        lines[i].startsWith(lineStart(int(i) + 1, written[std::size_t(i)]->accepted.measurement)))
        << lines[i].toStdString();
  }
  EXPECT_EQ(rig.session().log().recordCounter(), int(written.size()) + 1);
}

INSTANTIATE_TEST_SUITE_P(Obstacles, LogFailure, ::testing::ValuesIn(kObstacles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varendal
