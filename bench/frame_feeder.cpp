/*
 * Opens a pseudo-terminal pair, sets the slave to raw mode and writes numbered 15-byte frames into
 * the master from a thread paced by absolute deadlines. start() opens both ends before it launches
 * the thread, which discards what arrives from the slave and sends nothing until a first byte has
 * come. The stop and stream flags and the two frame counts are atomics, since the owner uses them
 * while the thread runs.
 */
#include "frame_feeder.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace varendal {

namespace {

std::array<std::uint8_t, 15> frameFor(std::uint8_t address, std::uint64_t n) {
  // x cycles through -450..449 and y through -350..349. For n = 0, x is -450 and xRaw is 32768 -
  // 4500 = 28268, sent high byte first as 0x6E 0x6C.
  const int x = int(n % 900) - 450;
  const int y = int(n % 700) - 350;
  const int xRaw = 32768 + 10 * x;
  const int yRaw = 32768 + 10 * y;
  std::array<std::uint8_t, 15> f = {0xAA,
                                    0xAA,
                                    0x0F,
                                    address,
                                    0xA1,
                                    std::uint8_t(xRaw >> 8),
                                    std::uint8_t(xRaw),
                                    std::uint8_t(yRaw >> 8),
                                    std::uint8_t(yRaw),
                                    std::uint8_t((x & 0xFFFF) >> 8),
                                    std::uint8_t(x),
                                    std::uint8_t((y & 0xFFFF) >> 8),
                                    std::uint8_t(y),
                                    0x00,
                                    0x00};
  // The last byte starts at zero, so it ends as the XOR of the 14 bytes before it.
  for (int i = 0; i < 14; ++i) f[14] ^= f[i];
  return f;
}

speed_t speedOf(std::uint32_t baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    default:
      return B38400;
  }
}

void addNs(timespec& t, long ns) {
  t.tv_nsec += ns;
  // Carries into seconds, because clock_nanosleep rejects a tv_nsec of 1,000,000,000 or more.
  while (t.tv_nsec >= 1'000'000'000) {
    t.tv_nsec -= 1'000'000'000;
    ++t.tv_sec;
  }
}

}  // namespace

FrameFeeder::FrameFeeder(std::uint32_t baud, int framesPerSecond, int addresses)
    : m_baud(baud), m_framesPerSecond(framesPerSecond), m_addresses(addresses) {}

FrameFeeder::~FrameFeeder() {
  // The thread has to end before the descriptors close, as run() still uses m_master.
  m_stopping = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_slave >= 0) ::close(m_slave);
  if (m_master >= 0) ::close(m_master);
}

bool FrameFeeder::start() {
  // Non-blocking, so run() can drain input until read() fails, and a full line makes write() fail
  // or fall short instead of holding up the pace.
  m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
    m_error = std::string("no pty: ") + std::strerror(errno);
    return false;
  }
  m_devicePath = ::ptsname(m_master);
  m_slave = ::open(m_devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (m_slave < 0 || ::tcgetattr(m_slave, &t) != 0) {
    m_error = std::string("cannot open ") + m_devicePath + ": " + std::strerror(errno);
    return false;
  }
  ::cfmakeraw(&t);
  const speed_t speed = speedOf(m_baud);
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  ::tcsetattr(m_slave, TCSANOW, &t);
  m_thread = std::thread([this] { run(); });
  return true;
}

void FrameFeeder::run() {
  const long periodNs = 1'000'000'000L / m_framesPerSecond;
  bool asked = false;
  std::uint64_t n = 0;
  timespec due{};
  clock_gettime(CLOCK_MONOTONIC, &due);
  while (!m_stopping) {
    // Looks for the first byte every 5 ms, then steps by the frame period, 4 ms at 250 frames a
    // second. Each deadline builds on the last one, so the time spent working adds no drift.
    addNs(due, asked ? periodNs : 5'000'000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
    std::uint8_t in[256];
    while (::read(m_master, in, sizeof in) > 0) asked = true;
    if (!asked || !m_streaming) continue;
    const auto frame = frameFor(std::uint8_t(1 + n % std::uint64_t(m_addresses)), n);
    // Advances for dropped frames too, so the address order on the line can show gaps.
    ++n;
    if (::write(m_master, frame.data(), frame.size()) == ssize_t(frame.size())) {
      ++m_framesSent;
    } else {
      ++m_framesDropped;
    }
  }
}

}  // namespace varendal
