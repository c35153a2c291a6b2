/*
 * A polling thread appends a mark when the sensor's count changes, and reachedNs searches those
 * marks afterwards. No lock guards them: stop joins the thread, and only then may they be read.
 */
#include "send_watch.h"

#include <algorithm>
#include <chrono>

#include "process_meter.h"

namespace varendal {

SendWatch::SendWatch(const PtySensor& sensor) : m_sensor(sensor) {
  m_marks.reserve(1 << 16);
  m_thread = std::thread([this] { run(); });
}

SendWatch::~SendWatch() { stop(); }

void SendWatch::stop() {
  m_stopping = true;
  if (m_thread.joinable()) m_thread.join();
}

void SendWatch::run() {
  std::uint64_t seen = m_sensor.bytesSent();
  while (!m_stopping) {
    const std::uint64_t now = m_sensor.bytesSent();
    if (now != seen) {
      seen = now;
      m_marks.push_back({monotonicNs(), now});
    }
    std::this_thread::sleep_for(std::chrono::microseconds(kPollUs));
  }
}

std::optional<std::int64_t> SendWatch::reachedNs(std::uint64_t bytes) const {
  // The search relies on bytes rising: with marks at 10 and 30, asking for 20 finds 30.
  const auto at = std::lower_bound(m_marks.begin(), m_marks.end(), bytes,
                                   [](const Mark& m, std::uint64_t b) { return m.bytes < b; });
  if (at == m_marks.end()) return std::nullopt;
  return at->ns;
}

}  // namespace varendal
