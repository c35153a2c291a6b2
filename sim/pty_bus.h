#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "pty_device.h"
#include "pty_status.h"
#include "sensor_bus.h"
#include "wake_pipe.h"

namespace varendal {

// Serves a SensorBus on a pseudo-terminal from a thread of its own, as PtySensor serves one
// sensor: paced at the rate the program set on its side, output lost while the program has
// the device closed. Prints nothing. All members are safe to call from any thread.
class PtyBus {
 public:
  explicit PtyBus(BusSettings settings, std::string linkPath = {});
  ~PtyBus();
  PtyBus(const PtyBus&) = delete;
  PtyBus& operator=(const PtyBus&) = delete;

  // Opens the pty, points the link at it and starts serving. Starting twice does nothing.
  PtyStatus start();

  // Stops serving, closes the pty and removes the link.
  void stop();

  // The slave device to open; empty before start.
  std::string devicePath() const;

  // Takes one sensor's power away or gives it back (see SensorBus::mute).
  void mute(std::uint8_t address, bool muted);

  // Whether the program has the device open now.
  bool peerOpen() const { return m_peerOpen; }
  // Frames of the sensor that crossed the line untouched, whether the program listened or not.
  std::uint64_t framesSent(std::uint8_t address) const;
  std::uint64_t collisions() const;

  // For tests: keeps what each sensor sent untouched from now (see SensorBus).
  void keepSentFrames(bool keep);
  std::vector<ByteBlock> sentFrames(std::uint8_t address) const;

 private:
  void run();
  void serve(std::int64_t nowUs);
  void checkPeer();
  void writeOut();
  void readInput(short revents, std::int64_t nowUs);
  void hangUp();
  std::int64_t waitUs(std::int64_t nowUs) const;
  void wake();

  const std::string m_linkPath;
  const ServingClock m_clock;

  mutable std::mutex m_mutex;  // guards everything below that is not atomic
  SensorBus m_bus;
  PtyDevice m_pty;
  ByteBlock m_out;  // through the line, not yet taken by the pty
  bool m_hungUp = true;
  bool m_stopping = false;
  WakePipe m_wake;
  std::thread m_thread;

  std::atomic<bool> m_peerOpen{false};
};

}  // namespace varendal
