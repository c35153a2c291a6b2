#include "pty_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace varendal {

namespace {

struct SpeedName {
  speed_t speed;
  std::uint32_t baud;
};
constexpr SpeedName kSpeeds[] = {
    {B300, 300},     {B600, 600},     {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},   {B9600, 9600},     {B19200, 19200},
    {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
};

speed_t speedFor(std::uint32_t baud) {
  for (const auto& s : kSpeeds)
    if (s.baud == baud) return s.speed;
  // An unlisted rate silently becomes 9600; isStandardBaud tells a caller beforehand.
  return B9600;
}

PtyStatus failure(const char* what) {
  // Reads errno, so it has to run before another system call can overwrite it.
  return {PtyError::PtyUnavailable, std::string(what) + ": " + std::strerror(errno)};
}

}  // namespace

bool isStandardBaud(std::uint32_t baud) {
  for (const auto& s : kSpeeds)
    if (s.baud == baud) return true;
  return false;
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
PtyDevice::PtyDevice(PtyDevice&& other) noexcept
    : m_masterFd(std::exchange(other.m_masterFd, -1)), m_slavePath(std::move(other.m_slavePath)) {}

PtyDevice& PtyDevice::operator=(PtyDevice&& other) noexcept {
  if (this != &other) {
    close();
    m_masterFd = std::exchange(other.m_masterFd, -1);
    m_slavePath = std::move(other.m_slavePath);
  }
  return *this;
}

PtyStatus PtyDevice::open(std::uint32_t baud) {
  close();
  PtyDevice pty;
  // Non-blocking, so that readMaster's loop ends with EAGAIN once the input is drained instead of
  // hanging.
  pty.m_masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (pty.m_masterFd < 0) return failure("posix_openpt");
  if (grantpt(pty.m_masterFd) != 0) return failure("grantpt");
  if (unlockpt(pty.m_masterFd) != 0) return failure("unlockpt");
  const char* name = ptsname(pty.m_masterFd);
  if (name == nullptr) return failure("ptsname");
  pty.m_slavePath = name;

  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return failure(name);
  termios tio{};
  bool set = tcgetattr(slave, &tio) == 0;
  if (set) {
    // Raw mode turns off echo and newline translation, which would alter binary frames.
    cfmakeraw(&tio);
    set = cfsetspeed(&tio, speedFor(baud)) == 0 && tcsetattr(slave, TCSANOW, &tio) == 0;
  }
  // The status is built before the slave is closed, as close may change errno.
  const PtyStatus status = set ? PtyStatus{} : failure("tcsetattr");
  ::close(slave);
  if (status.ok()) *this = std::move(pty);
  return status;
}

void PtyDevice::close() {
  if (m_masterFd >= 0) ::close(m_masterFd);
  m_masterFd = -1;
  m_slavePath.clear();
}

bool PtyDevice::releaseExclusive() const {
  if (m_masterFd < 0) return true;
  const int slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) return errno != EBUSY;
  ::ioctl(slave, TIOCNXCL);
  ::close(slave);
  return true;
}

std::uint32_t PtyDevice::lineBaud() const {
  // On Linux the master's termios calls act on the slave, so this is what the program set.
  termios tio{};
  if (m_masterFd < 0 || tcgetattr(m_masterFd, &tio) != 0) return 0;
  const speed_t speed = cfgetospeed(&tio);
  for (const auto& s : kSpeeds)
    if (s.speed == speed) return s.baud;
  return 0;
}

bool PtyDevice::readMaster(
    short revents, const std::function<void(std::span<const std::uint8_t>)>& received) const {
  // When POLLIN and POLLHUP come together, the remaining bytes are read first and the hang-up is
  // then learned from EIO.
  if ((revents & POLLIN) == 0) return (revents & (POLLHUP | POLLERR)) != 0;
  std::uint8_t buffer[256];
  while (true) {
    const ssize_t n = ::read(m_masterFd, buffer, sizeof buffer);
    if (n > 0) {
      received(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EIO;  // EIO: the program closed its side
  }
}

}  // namespace varendal
