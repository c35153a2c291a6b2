#include "pty_sensor.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "device_link.h"
#include "line_timing.h"

namespace varendal {

namespace {

constexpr int kIdleWaitMs = 10;    // nothing due: still look at the line now and then
constexpr int kClosedWaitMs = 5;   // nobody has the device open: check back, do not spin
constexpr int kBlockedWaitMs = 2;  // the program is not reading: try again shortly

}  // namespace

PtySensor::PtySensor(SensorSettings settings, std::string linkPath)
    : m_linkPath(std::move(linkPath)),
      m_model(settings),
      m_usbBurst(settings.fault == FaultKind::UsbBurst) {}

PtySensor::~PtySensor() { stop(); }

PtyStatus PtySensor::start() {
  std::lock_guard lock(m_mutex);
  if (m_thread.joinable()) return {};
  if (PtyStatus status = plugIn(); !status.ok()) return status;
  if (const std::string failed = m_wake.open(); !failed.empty()) {
    const PtyStatus status{PtyError::ThreadFailed, failed};
    pullPlug();
    return status;
  }
  try {
    m_thread = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    // Kept inside: callers get a status, not an exception.
    m_wake.close();
    pullPlug();
    return {PtyError::ThreadFailed, e.what()};
  }
  return {};
}

void PtySensor::stop() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable()) return;
    m_stopping = true;
    wake();
  }
  m_thread.join();
  std::lock_guard lock(m_mutex);
  pullPlug();
  m_wake.close();
  m_stopping = false;
}

void PtySensor::unplug() {
  std::lock_guard lock(m_mutex);
  pullPlug();
  wake();
}

PtyStatus PtySensor::replug() {
  std::lock_guard lock(m_mutex);
  pullPlug();
  PtyStatus status = plugIn();
  wake();
  return status;
}

std::string PtySensor::devicePath() const {
  std::lock_guard lock(m_mutex);
  return m_pty.slavePath();
}

PtyStatus PtySensor::plugIn() {
  PtyDevice pty;
  if (PtyStatus status = pty.open(m_model.baud()); !status.ok()) return status;
  if (!m_linkPath.empty()) {
    if (PtyStatus status = pointLink(m_linkPath, pty.slavePath()); !status.ok()) return status;
  }
  m_pty = std::move(pty);
  ++m_generation;
  hangUp();  // a fresh pty counts as closed until the program opens it
  return {};
}

void PtySensor::pullPlug() {
  if (m_pty.isOpen() && !m_linkPath.empty()) removeLink(m_linkPath, m_pty.slavePath());
  m_pty.close();
  ++m_generation;
  hangUp();
}

void PtySensor::hangUp() {
  // The reader that just went may have been killed with the port still exclusive; a fresh
  // pair on the same link is all that frees it for a user who cannot clear that.
  if (m_peerOpen && !m_pty.releaseExclusive()) {
    m_peerOpen = false;
    pullPlug();
    (void)plugIn();
    return;
  }
  m_hungUp = true;
  m_writeBlocked = false;
  m_peerOpen = false;
  m_pacer.clear();
  m_burst.clear();
}

void PtySensor::wake() { m_wake.wake(); }

void PtySensor::run() {
  std::unique_lock lock(m_mutex);
  while (!m_stopping) {
    serve(m_clock.nowUs());
    const std::uint64_t generation = m_generation;
    const int fd = m_pty.masterFd();
    const bool listen = fd >= 0 && !m_hungUp;
    const int timeoutMs = waitMs(m_clock.nowUs());
    lock.unlock();

    pollfd fds[2] = {{m_wake.readFd(), POLLIN, 0}, {fd, POLLIN, 0}};
    ::poll(fds, listen ? 2 : 1, timeoutMs);
    if (fds[0].revents & POLLIN) m_wake.drain();

    lock.lock();
    // The fd may have been closed and its number reused while the lock was free.
    if (listen && generation == m_generation) readInput(fds[1].revents, m_clock.nowUs());
  }
}

void PtySensor::serve(std::int64_t nowUs) {
  if (!m_pty.isOpen()) {
    // Unplugged: the sensor runs on and its output goes nowhere.
    m_model.advance(nowUs);
    m_model.takeEmissions();
    return;
  }
  checkPeer();
  const std::uint32_t lineBaud = m_pty.lineBaud();
  m_model.setLineBaud(lineBaud);
  m_model.advance(nowUs);
  for (const Emission& e : m_model.takeEmissions()) {
    if (!m_hungUp) m_pacer.push(e);
  }
  m_commandsAccepted = m_model.commandsAccepted();
  m_byteUs = byteTimeUs(lineBaud != 0 ? lineBaud : m_model.baud());
  if (!m_hungUp) writeDue(nowUs, m_byteUs);
}

void PtySensor::checkPeer() {
  if (!m_hungUp) return;
  pollfd p{m_pty.masterFd(), POLLIN, 0};
  if (::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0) {
    m_hungUp = false;
    m_peerOpen = true;
  }
}

namespace {
constexpr std::int64_t kWholeEmissionByteUs = 10'000'000 / 4800 + 1;
}  // namespace

void PtySensor::writeDue(std::int64_t nowUs, std::int64_t byteUs) {
  m_writeBlocked = false;
  if (m_usbBurst) {
    // What the adapter collected before this wake goes first, in one write.
    m_burst.handedOn(put(m_burst.due(nowUs)));
    if (m_hungUp || m_burst.size() >= LinePacer::kMaxPendingBytes) return;
  }
  // From 4800 baud up an emission goes out in one write when its last byte is due: a
  // thread of this process that is scheduled late must not open a gap inside a frame,
  // which no real line does. Slower lines are paced byte by byte, and so is the line into
  // an adapter, which takes each byte as it comes.
  m_pacer.setWholeEmissions(!m_usbBurst && byteUs <= kWholeEmissionByteUs);
  const ByteBlock chunk = m_pacer.due(nowUs, byteUs);
  if (chunk.empty()) return;
  if (m_usbBurst) {
    m_framesSent += static_cast<std::uint64_t>(m_pacer.consume(chunk.size(), nowUs, byteUs));
    m_burst.collect(chunk, nowUs);
    return;
  }
  const std::size_t written = put(chunk);
  m_framesSent += static_cast<std::uint64_t>(m_pacer.consume(written, nowUs, byteUs));
}

std::size_t PtySensor::put(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return 0;
  const ssize_t n = ::write(m_pty.masterFd(), bytes.data(), bytes.size());
  if (n < 0) {
    if (errno == EIO) {
      hangUp();  // the program closed its side
    } else {
      m_writeBlocked = true;  // EAGAIN: the program is not reading; else: try again shortly
    }
    return 0;
  }
  const auto written = static_cast<std::size_t>(n);
  m_bytesSent += written;
  if (m_keepSentBytes) m_sentBytes.insert(m_sentBytes.end(), bytes.begin(), bytes.begin() + n);
  m_writeBlocked = written < bytes.size();
  return written;
}

void PtySensor::readInput(short revents, std::int64_t nowUs) {
  const bool hungUp = m_pty.readMaster(
      revents, [&](std::span<const std::uint8_t> bytes) { m_model.receive(bytes, nowUs); });
  if (hungUp) hangUp();
  m_commandsAccepted = m_model.commandsAccepted();
}

int PtySensor::waitMs(std::int64_t nowUs) const {
  if (!m_pty.isOpen() || m_hungUp) return kClosedWaitMs;
  if (m_writeBlocked) return kBlockedWaitMs;
  std::optional<std::int64_t> next = m_pacer.nextDueUs(m_byteUs);
  if (const auto output = m_model.nextOutputUs()) next = next ? std::min(*next, *output) : *output;
  if (const auto burst = m_burst.nextDueUs()) next = next ? std::min(*next, *burst) : *burst;
  if (!next) return kIdleWaitMs;
  const std::int64_t waitUs = std::max<std::int64_t>(0, *next - nowUs);
  return static_cast<int>(std::min<std::int64_t>((waitUs + 999) / 1000, kIdleWaitMs));
}

}  // namespace varendal

namespace varendal {

void PtySensor::keepSentBytes(bool keep) {
  std::lock_guard lock(m_mutex);
  m_keepSentBytes = keep;
}

ByteBlock PtySensor::sentBytes() const {
  std::lock_guard lock(m_mutex);
  return m_sentBytes;
}

std::size_t PtySensor::bytesPending() const {
  std::lock_guard lock(m_mutex);
  // Bytes an adapter has collected are not on the pty yet either.
  return m_pacer.pendingBytes() + m_burst.size();
}

}  // namespace varendal
