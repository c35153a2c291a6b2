#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "pty_sensor.h"

namespace varendal {

// Notes, from a thread of its own, the moment the virtual sensor's count of bytes written
// grows: the moment those bytes became readable on the program's side of the pty.
class SendWatch {
 public:
  // How often the count is looked at; the marks are late by at most about this much.
  static constexpr int kPollUs = 50;

  explicit SendWatch(const PtySensor& sensor);
  ~SendWatch();
  SendWatch(const SendWatch&) = delete;
  SendWatch& operator=(const SendWatch&) = delete;

  void stop();

  // When the count first reached at least this many bytes (monotonic ns); only after stop.
  std::optional<std::int64_t> reachedNs(std::uint64_t bytes) const;

 private:
  struct Mark {
    std::int64_t ns;
    std::uint64_t bytes;
  };

  void run();

  const PtySensor& m_sensor;
  std::vector<Mark> m_marks;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

}  // namespace varendal
