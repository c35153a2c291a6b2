#include "pty_sensor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "command_frames.h"
#include "measurement_frame.h"
#include "wait_for.h"

namespace varendal {
namespace {

using Clock = std::chrono::steady_clock;

// The program's side: the device opened raw at 9600 baud, as a serial tool would.
class Line {
 public:
  explicit Line(const std::string& path) {
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) return;
    termios tio{};
    tcgetattr(m_fd, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B9600);
    tcsetattr(m_fd, TCSANOW, &tio);
  }
  ~Line() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool isOpen() const { return m_fd >= 0; }
  bool setExclusive() { return ::ioctl(m_fd, TIOCEXCL) == 0; }

  bool write(const ByteBlock& bytes) {
    // A short write counts as failure just like an error; the rest is not sent again.
    return ::write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Reads until n bytes have come or the deadline has passed.
  ByteBlock read(std::size_t n) {
    ByteBlock got;
    // On a timeout the failure is recorded, but the bytes so far are still returned, so callers
    // can get fewer than n.
    EXPECT_TRUE(pollFor([&] {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
        std::uint8_t buffer[256];
        // Asks for no more than is still missing, so bytes beyond n stay in the device for the
        // next read.
        const ssize_t r = ::read(m_fd, buffer, std::min(sizeof buffer, n - got.size()));
        if (r > 0) got.insert(got.end(), buffer, buffer + r);
      }
      return got.size() >= n;
    })) << "read "
        << got.size() << " of " << n << " bytes";
    return got;
  }

  // Whatever can be read now, without waiting.
  ByteBlock readWaiting() {
    ByteBlock got;
    std::uint8_t buffer[256];
    // The loop ends at 0 or -1; on this non-blocking descriptor an empty line gives -1 at once.
    ssize_t r = 0;
    while ((r = ::read(m_fd, buffer, sizeof buffer)) > 0) got.insert(got.end(), buffer, buffer + r);
    return got;
  }

  // Whether the device reports that it has gone, before the deadline.
  bool seesHangUp() {
    return pollFor([&] {
      pollfd p{m_fd, POLLIN, 0};
      // poll() reports POLLHUP and POLLERR even though only POLLIN was asked for.
      return ::poll(&p, 1, 10) > 0 && (p.revents & (POLLHUP | POLLERR));
    });
  }

 private:
  int m_fd = -1;
};

bool isPassingFrameFrom(const ByteBlock& b, std::uint8_t address) {
  // The size is compared first, so b[3] is not touched in a short block. The XOR includes the
  // check byte, hence 0 for a good frame.
  return b.size() == kMeasurementFrameSize && xorOf(b) == 0 && b[3] == address;
}

class PtySensorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/varendal-sim-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  // Only builds the path; the link itself is made by the sensor, or by a test that wants something
  // in its place.
  std::string linkPath() const { return (m_dir / "sensor").string(); }

  std::filesystem::path m_dir;
};

TEST_F(PtySensorTest, AnswersASingleOutputCommand) {
  PtySensor sensor({.address = 2});
  ASSERT_TRUE(sensor.start().ok());
  Line line(sensor.devicePath());
  ASSERT_TRUE(line.isOpen());
  ASSERT_TRUE(line.write(buildCommandFrame(2, code::kSingleOutput)));
  EXPECT_TRUE(isPassingFrameFrom(line.read(kMeasurementFrameSize), 2));
  // The sensor counts a write once it returned, which may be after the bytes were read here.
  EXPECT_TRUE(pollFor([&] { return sensor.framesSent() == 1u; }));
  EXPECT_TRUE(pollFor([&] { return sensor.bytesSent() == kMeasurementFrameSize; }));
}

TEST_F(PtySensorTest, LinkLastsWhileServing) {
  // An older link is replaced.
  std::filesystem::create_symlink("/dev/null", linkPath());
  {
    PtySensor sensor({}, linkPath());
    ASSERT_TRUE(sensor.start().ok());
    EXPECT_EQ(std::filesystem::read_symlink(linkPath()), sensor.devicePath());
    sensor.stop();
    EXPECT_FALSE(std::filesystem::is_symlink(linkPath()));
  }
  // Something that is not a link is left alone.
  { std::ofstream(linkPath()) << "keep"; }
  // The path now holds a regular file, so start() has to fail with LinkFailed and leave that file
  // where it is.
  PtySensor sensor({}, linkPath());
  const PtyStatus status = sensor.start();
  EXPECT_EQ(status.error, PtyError::LinkFailed);
  EXPECT_TRUE(std::filesystem::is_regular_file(linkPath()));
}

TEST_F(PtySensorTest, UnplugIsSeenAndReplugServesUnderTheSameLink) {
  PtySensor sensor({.address = 2}, linkPath());
  ASSERT_TRUE(sensor.start().ok());
  {
    // The inner scope closes the old descriptor before the replug, as a program gives up a device
    // that has gone.
    Line line(linkPath());
    ASSERT_TRUE(line.isOpen());
    sensor.unplug();
    EXPECT_TRUE(line.seesHangUp());
    EXPECT_FALSE(std::filesystem::exists(linkPath()));
  }
  ASSERT_TRUE(sensor.replug().ok());
  // Compares with the path the sensor reports now, so the test does not depend on getting the same
  // device as before the unplug.
  EXPECT_EQ(std::filesystem::read_symlink(linkPath()), sensor.devicePath());
  Line again(linkPath());
  ASSERT_TRUE(again.isOpen());
  ASSERT_TRUE(again.write(buildCommandFrame(2, code::kSingleOutput)));
  EXPECT_TRUE(isPassingFrameFrom(again.read(kMeasurementFrameSize), 2));
}

TEST_F(PtySensorTest, ServesAgainAfterTheProgramReopens) {
  PtySensor sensor({.address = 2});
  ASSERT_TRUE(sensor.start().ok());
  // The Line of round 0 is closed at the end of its pass. The sensor has to outlast that close and
  // answer whoever opens the device next.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Line line(sensor.devicePath());
    ASSERT_TRUE(line.write(buildCommandFrame(2, code::kSingleOutput)));
    EXPECT_TRUE(isPassingFrameFrom(line.read(kMeasurementFrameSize), 2));
  }
}

// A reader killed with its port still exclusive (TIOCEXCL, as a serial binding sets it) does
// not close it as a reader should; the next reader, not root, must still get in.
TEST_F(PtySensorTest, APortLeftExclusiveByAKilledReaderOpensAgain) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to try as another user";
  PtySensor sensor({.address = 2}, linkPath());
  ASSERT_TRUE(sensor.start().ok());
  {
    Line killed(linkPath());
    ASSERT_TRUE(killed.isOpen());
    ASSERT_TRUE(killed.setExclusive());
    // Served, so the sensor surely saw it open; then it goes without TIOCNXCL, as a killed
    // process's descriptors do.
    ASSERT_TRUE(killed.write(buildCommandFrame(2, code::kSingleOutput)));
    ASSERT_TRUE(isPassingFrameFrom(killed.read(kMeasurementFrameSize), 2));
  }
  // A user of its own, as the next station would be: root passes TIOCEXCL by itself.
  const auto opensAsAnotherUser = [&] {
    const std::string device = std::filesystem::canonical(linkPath()).string();
    ::chmod(device.c_str(), 0666);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      ::_exit(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_TRUE(pollFor(opensAsAnotherUser));
  Line next(linkPath());
  ASSERT_TRUE(next.write(buildCommandFrame(2, code::kSingleOutput)));
  EXPECT_TRUE(isPassingFrameFrom(next.read(kMeasurementFrameSize), 2));
}

TEST_F(PtySensorTest, FramesAreNotDeliveredFasterThanTheLineAllows) {
  constexpr int kFrames = 10;
  PtySensor sensor({.address = 2, .baud = 9600});
  ASSERT_TRUE(sensor.start().ok());
  Line line(sensor.devicePath());
  ByteBlock commands;
  for (int i = 0; i < kFrames; ++i) {
    const ByteBlock c = buildCommandFrame(2, code::kSingleOutput);
    commands.insert(commands.end(), c.begin(), c.end());
  }
  const auto begin = Clock::now();
  // All ten commands go in one write, so the time measured is not stretched by waiting for each
  // answer before the next command.
  ASSERT_TRUE(line.write(commands));
  const ByteBlock got = line.read(kFrames * kMeasurementFrameSize);
  const auto elapsed = Clock::now() - begin;
  ASSERT_EQ(got.size(), kFrames * kMeasurementFrameSize);
  for (int i = 0; i < kFrames; ++i)
    EXPECT_TRUE(isPassingFrameFrom(ByteBlock(got.begin() + i * 15, got.begin() + i * 15 + 15), 2));

  // 150 bytes of 10 bits at 9600 baud take 156 ms on a real line.
  const auto lineTime = std::chrono::microseconds(kFrames * 15 * 10 * 1'000'000LL / 9600);
  // The bound is 80% of 156.25 ms, which is 125 ms. There is no upper bound, as a busy machine may
  // take longer.
  EXPECT_GE(elapsed, lineTime * 8 / 10);
}

TEST_F(PtySensorTest, UsbBurstHandsFramesOnCutAnywhereButWhole) {
  // At 9600 baud a frame takes 15.6 ms and 50 frames a second leave 4.4 ms between them, so
  // nearly every frame spans a 16 ms beat: the reads end inside frames. Nothing is lost.
  constexpr std::size_t kFrames = 20;
  PtySensor sensor({.address = 2, .baud = 9600, .fault = FaultKind::UsbBurst});
  ASSERT_TRUE(sensor.start().ok());
  Line line(sensor.devicePath());
  ASSERT_TRUE(line.isOpen());
  // The speed is set before the output starts, so the stream runs at 50 frames a second from its
  // first frame.
  ASSERT_TRUE(line.write(buildCommandFrame(2, code::kSpeed5)));
  ASSERT_TRUE(line.write(buildCommandFrame(2, code::kContinuousOutput)));

  ByteBlock got;
  std::size_t readsEndingInsideAFrame = 0;
  while (got.size() < kFrames * kMeasurementFrameSize) {
    // Waits for the first byte of a burst; readWaiting() then takes what came with it, so a pass
    // ends about where the burst did.
    const ByteBlock piece = line.read(1);
    // An empty piece means the deadline passed. Stopping here keeps the loop from waiting again
    // and again on a silent sensor.
    ASSERT_FALSE(piece.empty()) << "no byte within the deadline";
    got.insert(got.end(), piece.begin(), piece.end());
    const ByteBlock rest = line.readWaiting();
    got.insert(got.end(), rest.begin(), rest.end());
    // With 20 bytes received, 20 % 15 = 5: the read ended five bytes into the second frame.
    if (got.size() % kMeasurementFrameSize != 0) ++readsEndingInsideAFrame;
  }
  // Frames are cut at fixed steps from the first byte, so a single lost byte would shift all later
  // ones and fail them. A part frame at the end is left out.
  for (std::size_t at = 0; at + kMeasurementFrameSize <= got.size(); at += kMeasurementFrameSize) {
    EXPECT_TRUE(isPassingFrameFrom(
        ByteBlock(got.begin() + std::ptrdiff_t(at), got.begin() + std::ptrdiff_t(at + 15)), 2))
        << at;
  }
  EXPECT_GE(readsEndingInsideAFrame, 1u);
  // The sensor may have sent more than was read, so this is a lower bound; the division drops a
  // part frame.
  EXPECT_GE(sensor.framesSent(), got.size() / kMeasurementFrameSize);
}

}  // namespace
}  // namespace varendal
