#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace varendal {

// A non-blocking pipe that wakes a serving thread out of poll(): another thread writes one
// byte, the serving thread drains them all. Starts closed.
class WakePipe {
 public:
  WakePipe() = default;
  ~WakePipe() { close(); }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  // Empty on success, else the system's words.
  std::string open();
  void close();
  // Safe when closed; a full pipe already holds a wake-up, so a failed write loses nothing.
  void wake();
  // The end to poll for POLLIN; -1 when closed.
  int readFd() const { return m_fds[0]; }
  // Reads every wake-up that is waiting.
  void drain();

 private:
  int m_fds[2] = {-1, -1};
};

// Microseconds since the serving object was made, on the monotonic clock.
class ServingClock {
 public:
  std::int64_t nowUs() const {
    const auto elapsed = std::chrono::steady_clock::now() - m_epoch;
    return std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
  }

 private:
  const std::chrono::steady_clock::time_point m_epoch = std::chrono::steady_clock::now();
};

}  // namespace varendal
