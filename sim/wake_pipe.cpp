/*
 * Wakes a thread waiting in poll() through a pipe whose bytes carry no meaning.
 */
#include "wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace varendal {

std::string WakePipe::open() {
  if (m_fds[0] >= 0) return {};
  if (pipe2(m_fds, O_NONBLOCK | O_CLOEXEC) != 0)
    return std::string("pipe: ") + std::strerror(errno);
  return {};
}

void WakePipe::close() {
  for (int& fd : m_fds) {
    // The slot becomes -1 before ::close runs, so closing again does nothing.
    if (fd >= 0) ::close(std::exchange(fd, -1));
  }
}

void WakePipe::wake() {
  if (m_fds[1] < 0) return;
  const std::uint8_t byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(m_fds[1], &byte, 1);
}

void WakePipe::drain() {
  std::uint8_t bytes[64];
  // Ends when the empty non-blocking pipe makes read return -1.
  while (m_fds[0] >= 0 && ::read(m_fds[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace varendal
