#include "pty_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "device_link.h"

namespace varendal {

namespace {

constexpr std::int64_t kIdleWaitUs = 10'000;    // nothing due: still look at the line
constexpr std::int64_t kClosedWaitUs = 5'000;   // nobody has the device open: do not spin
constexpr std::int64_t kBlockedWaitUs = 2'000;  // the program is not reading
// Like a full transmit buffer, the line holds no more than this for a program that does
// not read; the rest is lost.
constexpr std::size_t kMaxOutBytes = 4096;

}  // namespace

PtyBus::PtyBus(BusSettings settings, std::string linkPath)
    : m_linkPath(std::move(linkPath)), m_bus(std::move(settings)) {}

PtyBus::~PtyBus() { stop(); }

PtyStatus PtyBus::start() {
  std::lock_guard lock(m_mutex);
  if (m_thread.joinable()) return {};
  PtyDevice pty;
  // The pty stays local until the link and the wake pipe are ready, so an early return closes it
  // and leaves m_pty as it was.
  if (PtyStatus status = pty.open(m_bus.baud()); !status.ok()) return status;
  if (!m_linkPath.empty()) {
    if (PtyStatus status = pointLink(m_linkPath, pty.slavePath()); !status.ok()) return status;
  }
  if (const std::string failed = m_wake.open(); !failed.empty()) {
    // The local pty closes itself on return, but the link is a separate thing and has to be
    // removed by hand.
    if (!m_linkPath.empty()) removeLink(m_linkPath, pty.slavePath());
    return {PtyError::ThreadFailed, failed};
  }
  m_pty = std::move(pty);
  hangUp();
  try {
    // The new thread waits on m_mutex until start() returns, so it never sees a half-finished
    // setup.
    m_thread = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    // Kept inside: callers get a status, not an exception.
    m_wake.close();
    if (!m_linkPath.empty()) removeLink(m_linkPath, m_pty.slavePath());
    m_pty.close();
    return {PtyError::ThreadFailed, e.what()};
  }
  return {};
}

void PtyBus::stop() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable()) return;
    m_stopping = true;
    wake();
  }
  // Joined with the mutex free, because run() must take it again to see m_stopping; holding it
  // here would deadlock.
  m_thread.join();
  std::lock_guard lock(m_mutex);
  if (!m_linkPath.empty()) removeLink(m_linkPath, m_pty.slavePath());
  m_pty.close();
  hangUp();
  m_wake.close();
  // Cleared so that a later start() gets a thread that does not quit at once.
  m_stopping = false;
}

std::string PtyBus::devicePath() const {
  std::lock_guard lock(m_mutex);
  return m_pty.slavePath();
}

void PtyBus::mute(std::uint8_t address, bool muted) {
  std::lock_guard lock(m_mutex);
  m_bus.mute(address, muted);
  wake();
}

std::uint64_t PtyBus::framesSent(std::uint8_t address) const {
  std::lock_guard lock(m_mutex);
  return m_bus.framesSent(address);
}

std::uint64_t PtyBus::collisions() const {
  std::lock_guard lock(m_mutex);
  return m_bus.collisions();
}

void PtyBus::keepSentFrames(bool keep) {
  std::lock_guard lock(m_mutex);
  m_bus.keepSentFrames(keep);
}

std::vector<ByteBlock> PtyBus::sentFrames(std::uint8_t address) const {
  std::lock_guard lock(m_mutex);
  return m_bus.sentFrames(address);
}

void PtyBus::hangUp() {
  // A reader killed with the port still exclusive leaves it so; see PtyDevice.
  if (m_peerOpen && !m_pty.releaseExclusive()) {
    PtyDevice fresh;
    if (fresh.open(m_bus.baud()).ok()) {
      if (!m_linkPath.empty()) removeLink(m_linkPath, m_pty.slavePath());
      m_pty = std::move(fresh);
      if (!m_linkPath.empty()) (void)pointLink(m_linkPath, m_pty.slavePath());
    }
  }
  m_hungUp = true;
  m_peerOpen = false;
  m_out.clear();
}

void PtyBus::wake() { m_wake.wake(); }

void PtyBus::run() {
  std::unique_lock lock(m_mutex);
  while (!m_stopping) {
    serve(m_clock.nowUs());
    const int fd = m_pty.masterFd();
    const bool listen = !m_hungUp;
    const std::int64_t wait = waitUs(m_clock.nowUs());
    lock.unlock();

    // ppoll: a frame at 38400 baud lasts 4 ms, so whole milliseconds would be too coarse.
    const timespec timeout{time_t(wait / 1'000'000), long(wait % 1'000'000) * 1000};
    // While hung up, the master is left out: its POLLHUP would end each wait at once and the loop
    // would spin.
    pollfd fds[2] = {{m_wake.readFd(), POLLIN, 0}, {fd, POLLIN, 0}};
    ::ppoll(fds, listen ? 2 : 1, &timeout, nullptr);
    if (fds[0].revents & POLLIN) m_wake.drain();

    lock.lock();
    if (listen) readInput(fds[1].revents, m_clock.nowUs());
  }
}

void PtyBus::serve(std::int64_t nowUs) {
  checkPeer();
  m_bus.setLineBaud(m_pty.lineBaud());
  m_bus.advance(nowUs);
  const ByteBlock through = m_bus.take(nowUs);
  // While nobody listens the sensors talk on and their bytes go nowhere.
  if (m_hungUp) return;
  // With 4000 bytes waiting there is room for 96, so of 200 new bytes the last 104 are lost. The
  // inner min keeps the unsigned subtraction from wrapping.
  const std::size_t room = kMaxOutBytes - std::min(kMaxOutBytes, m_out.size());
  m_out.insert(m_out.end(), through.begin(),
               through.begin() + std::ptrdiff_t(std::min(room, through.size())));
  writeOut();
}

void PtyBus::checkPeer() {
  if (!m_hungUp) return;
  pollfd p{m_pty.masterFd(), POLLIN, 0};
  // A master reports POLLHUP while nobody holds the slave open, so its absence means the program
  // has opened the device.
  if (::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0) {
    m_hungUp = false;
    m_peerOpen = true;
  }
}

void PtyBus::writeOut() {
  if (m_out.empty()) return;
  const ssize_t n = ::write(m_pty.masterFd(), m_out.data(), m_out.size());
  if (n < 0) {
    if (errno == EIO) hangUp();  // the program closed its side; EAGAIN: try again shortly
    return;
  }
  // A write may take only part of the buffer; the rest stays in front, in order, for the next
  // round.
  m_out.erase(m_out.begin(), m_out.begin() + n);
}

void PtyBus::readInput(short revents, std::int64_t nowUs) {
  const bool hungUp = m_pty.readMaster(
      revents, [&](std::span<const std::uint8_t> bytes) { m_bus.receive(bytes, nowUs); });
  if (hungUp) hangUp();
}

std::int64_t PtyBus::waitUs(std::int64_t nowUs) const {
  if (m_hungUp) return kClosedWaitUs;
  if (!m_out.empty()) return kBlockedWaitUs;
  const std::optional<std::int64_t> next = m_bus.nextDueUs();
  if (!next) return kIdleWaitUs;
  // A time already past gives 0 and no sleep, while one 25 ms ahead is cut to 10 ms.
  return std::clamp<std::int64_t>(*next - nowUs, 0, kIdleWaitUs);
}

}  // namespace varendal
