// A device that sends nothing but random bytes, as fast as the line takes them: the program
// must keep its buffer bounded, drop the garbage visibly and still answer clicks.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "command_frames.h"
#include "qt_serial_port.h"
#include "session_rig.h"
#include "wait_for.h"

namespace varendal {
namespace {

// The port as the receive cycle sees it, noting every count it was given.
class WatchedPort : public SerialPort {
 public:
  explicit WatchedPort(SerialPort& inner) : m_inner(inner) {}

  void setCommPort(int number) override { m_inner.setCommPort(number); }
  void setDevicePath(const QString& path) override { m_inner.setDevicePath(path); }
  SerialStatus setSettings(const QString& settings) override {
    return m_inner.setSettings(settings);
  }
  QString settings() const override { return m_inner.settings(); }
  bool isOpen() const override { return m_inner.isOpen(); }
  SerialStatus open() override { return m_inner.open(); }
  void close() override { m_inner.close(); }
  SerialStatus write(const ByteBlock& bytes) override { return m_inner.write(bytes); }
  bool isDeviceLost() const override { return m_inner.isDeviceLost(); }

  int bytesWaiting() override {
    // A count past the bound must be read before the next count is taken.
    if (m_overBound) ++m_overBoundLeft;
    const int count = m_inner.bytesWaiting();
    m_maxCount = std::max(m_maxCount, count);
    m_maxGrowth = std::max(m_maxGrowth, count - m_lastCount);
    m_lastCount = count;
    m_overBound = count > ReceiveCycle::kReadBound;
    return count;
  }
  ByteBlock readAll() override {
    ByteBlock bytes = m_inner.readAll();
    m_bytesRead += bytes.size();
    m_lastCount = 0;
    m_overBound = false;
    return bytes;
  }

  int maxCount() const { return m_maxCount; }
  int maxGrowth() const { return m_maxGrowth; }  // the most that arrived in one tick
  int overBoundLeft() const { return m_overBoundLeft; }
  std::uint64_t bytesRead() const { return m_bytesRead; }

 private:
  SerialPort& m_inner;
  int m_lastCount = 0;
  int m_maxCount = 0;
  int m_maxGrowth = 0;
  bool m_overBound = false;
  int m_overBoundLeft = 0;
  std::uint64_t m_bytesRead = 0;
};

// The device end of a pseudo-terminal, played by a thread: writes random bytes, paced at a
// baud rate or as fast as the pty takes them, and keeps what the program sends.
class GarbageDevice {
 public:
  GarbageDevice() {
    int slave = -1;
    char name[256] = {};
    if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0) return;
    ::close(slave);  // the program's port is to be the device's only user
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_path = QString::fromLocal8Bit(name);
  }
  ~GarbageDevice() {
    stop();
    if (m_master >= 0) ::close(m_master);
  }
  GarbageDevice(const GarbageDevice&) = delete;
  GarbageDevice& operator=(const GarbageDevice&) = delete;

  bool ok() const { return m_master >= 0; }
  const QString& path() const { return m_path; }

  // paceBaud 0: as fast as the pty takes them.
  void start(std::size_t total, int paceBaud) {
    m_thread = std::thread([this, total, paceBaud] { run(total, paceBaud); });
  }
  void stop() {
    m_stopping = true;
    if (m_thread.joinable()) m_thread.join();
  }

  std::size_t written() const { return m_written; }
  ByteBlock received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
  }

 private:
  void run(std::size_t total, int paceBaud) {
    std::mt19937 rng(20261222);
    const auto start = std::chrono::steady_clock::now();
    std::uint8_t chunk[4096];
    while (!m_stopping) {
      std::size_t due = total;
      if (paceBaud > 0) {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        due = std::min(total, std::size_t(us) * std::size_t(paceBaud) / 10 / 1'000'000);
      }
      const bool toWrite = due > m_written;
      pollfd p{m_master, short(POLLIN | (toWrite ? POLLOUT : 0)), 0};
      if (::poll(&p, 1, 1) < 0) continue;
      if (p.revents & POLLIN) {
        std::uint8_t in[256];
        const ssize_t n = ::read(m_master, in, sizeof in);
        if (n > 0) {
          std::lock_guard lock(m_mutex);
          m_received.insert(m_received.end(), in, in + n);
        }
      }
      if (toWrite && (p.revents & POLLOUT)) {
        const std::size_t n = std::min(due - m_written, sizeof chunk);
        for (std::size_t i = 0; i < n; ++i) chunk[i] = std::uint8_t(rng());
        const ssize_t w = ::write(m_master, chunk, n);
        if (w > 0) m_written += std::size_t(w);
      }
      // A hung-up line keeps poll from waiting.
      if (p.revents & POLLHUP) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  int m_master = -1;
  QString m_path;
  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
  std::atomic<std::size_t> m_written{0};
  mutable std::mutex m_mutex;
  ByteBlock m_received;
};

// Resident memory of this process.
std::uint64_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * std::uint64_t(::sysconf(_SC_PAGESIZE));
}

ByteBlock joined(const ByteBlock& a, const ByteBlock& b) {
  ByteBlock all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

// The program's session on a garbage device at 38400 baud, polling since its continuous-output
// button was clicked.
struct GarbageLine {
  GarbageDevice device;
  QTemporaryDir dir;
  QtSerialPort qtPort;
  WatchedPort port{qtPort};
  SessionRig rig{port, dir.path()};
  const ByteBlock continuous = buildCommandFrame(2, code::kContinuousOutput);

  void open() {
    ASSERT_TRUE(device.ok());
    ASSERT_TRUE(rig.session().startUp(QStringLiteral("2")).ok);
    rig.portControl().applyBaud(QStringLiteral("38400"));
    rig.portControl().openToggle(device.path());
    ASSERT_TRUE(port.isOpen()) << rig.portControl().view().errorDetail.toStdString();
    ASSERT_TRUE(rig.commands().sendCommand(code::kContinuousOutput, true));
  }
};

struct FloodCase {
  const char* name;
  std::size_t bytes;
  int paceBaud;  // 0: as fast as the pty takes them
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

// Growth of resident memory allowed over a whole flood; only a flood far larger than this can
// show memory that grows with the garbage.
constexpr std::int64_t kResidentLimit = 2 << 20;

// AddressSanitizer holds freed memory back, so resident memory says nothing there; its leak
// check at exit stands in.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

class GarbageFlood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(GarbageFlood, BufferStaysBoundedGarbageIsCountedAndClicksStillGoOut) {
  // Random bytes on a 38400 baud line: nothing crashes, a count past 4096 bytes is read at
  // the next tick, every byte is read and dropped or shown, memory does not grow with the
  // garbage, and a speed button clicked during the flood sends its frame.
  const FloodCase c = GetParam();
  GarbageLine line;
  ASSERT_NO_FATAL_FAILURE(line.open());
  WatchedPort& port = line.port;
  SessionRig& rig = line.rig;

  const std::uint64_t residentBefore = residentBytes();
  line.device.start(c.bytes, c.paceBaud);
  ByteBlock speedFrame;
  std::size_t writtenAtClick = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        if (speedFrame.empty() && line.device.written() >= c.bytes / 4) {
          // Garbage may have held a 15-byte block that changed the device address.
          speedFrame = buildCommandFrame(rig.session().deviceAddress(), code::kSpeed1);
          writtenAtClick = line.device.written();
          EXPECT_TRUE(rig.commands().sendCommand(code::kSpeed1, false));
        }
        return line.device.written() == c.bytes && !speedFrame.empty();
      },
      60000))
      << "written " << line.device.written() << " of " << c.bytes;
  EXPECT_LT(writtenAtClick, c.bytes) << "the click came after the flood";
  const std::size_t commandBytes = line.continuous.size() + speedFrame.size();
  ASSERT_TRUE(waitFor([&] { return line.device.received().size() >= commandBytes; }));
  EXPECT_EQ(line.device.received(), joined(line.continuous, speedFrame));

  const LinkCounters& counters = rig.cycle().counters();
  ASSERT_TRUE(waitFor([&] {
    return rig.frames().size() * kMeasurementFrameSize + counters.bytesDropped == c.bytes;
  })) << "read "
      << port.bytesRead() << " of " << c.bytes;
  const std::int64_t growth = std::int64_t(residentBytes()) - std::int64_t(residentBefore);
  line.device.stop();

  EXPECT_EQ(port.overBoundLeft(), 0);
  EXPECT_LE(port.maxCount(), ReceiveCycle::kReadBound + port.maxGrowth());
  EXPECT_EQ(port.bytesRead(), c.bytes);
  EXPECT_EQ(logLines(rig.session().log().workingPath()).size(), qsizetype(rig.frames().size()));
  if (kResidentMemoryTells && c.bytes >= 4 * std::size_t(kResidentLimit)) {
    EXPECT_LT(growth, kResidentLimit);
  }
  std::cout << "[ flood    ] " << c.name << ": largest count " << port.maxCount()
            << ", most in one tick " << port.maxGrowth() << ", bounded reads "
            << counters.boundedReads << ", blocks " << counters.blocksRead << ", frames "
            << rig.frames().size() << ", resident growth " << growth / 1024 << " KiB\n";
}

INSTANTIATE_TEST_SUITE_P(Floods, GarbageFlood,
                         ::testing::Values(FloodCase{"AsFastAsThePtyTakes", 8 << 20, 0},
                                           FloodCase{"PacedAt38400Baud", 16 << 10, 38400}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GarbageTrickle, BytesWaitingForTheBoundCostLittleMoreMemoryThanThemselves) {
  // Twice the bound of garbage at 38400 baud, in the small pieces a line hands on, read and
  // counted: the program's resident memory never grows by 1 MiB meanwhile.
  if (!kResidentMemoryTells) GTEST_SKIP() << "resident memory says nothing under AddressSanitizer";
  GarbageLine line;
  ASSERT_NO_FATAL_FAILURE(line.open());
  const std::uint64_t residentBefore = residentBytes();
  std::uint64_t residentPeak = residentBefore;
  const std::size_t total = 2 * ReceiveCycle::kReadBound;
  line.device.start(total, 38400);
  const LinkCounters& counters = line.rig.cycle().counters();
  ASSERT_TRUE(waitFor([&] {
    residentPeak = std::max(residentPeak, residentBytes());
    return line.rig.frames().size() * kMeasurementFrameSize + counters.bytesDropped == total;
  }));
  line.device.stop();
  EXPECT_LT(std::int64_t(residentPeak - residentBefore), 1 << 20)
      << "largest count " << line.port.maxCount();
}

}  // namespace
}  // namespace varendal
