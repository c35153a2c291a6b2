#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "burst_delivery.h"
#include "line_pacer.h"
#include "pty_device.h"
#include "pty_status.h"
#include "sensor_model.h"
#include "wake_pipe.h"

namespace varendal {

// Serves a SensorModel on a pseudo-terminal from a thread of its own, paced at the rate the
// program set on its side of the line. While the program has the device closed, the sensor
// goes on running and what it sends is lost. Prints nothing. All members are safe to call
// from any thread.
class PtySensor {
 public:
  explicit PtySensor(SensorSettings settings = {}, std::string linkPath = {});
  ~PtySensor();
  PtySensor(const PtySensor&) = delete;
  PtySensor& operator=(const PtySensor&) = delete;

  // Opens the pty, points the link at it and starts serving. Starting twice does nothing.
  PtyStatus start();

  // Stops serving, closes the pty and removes the link. Returns within a few milliseconds.
  void stop();

  // Pulls the plug: the device and its link vanish; the sensor keeps its state.
  void unplug();

  // Plugs in again on a fresh pty and points the same link at it.
  PtyStatus replug();

  // The slave device to open; empty before start and while unplugged.
  std::string devicePath() const;
  const std::string& linkPath() const { return m_linkPath; }

  // Whether the program has the device open now.
  bool peerOpen() const { return m_peerOpen; }
  std::uint64_t framesSent() const { return m_framesSent; }
  std::uint64_t bytesSent() const { return m_bytesSent; }
  std::uint64_t commandsAccepted() const { return m_commandsAccepted; }
  // Bytes produced but not yet on the line: 0 when a silent sensor has sent everything.
  std::size_t bytesPending() const;

  // For tests that compare what reached the program with what went on the line: keeps
  // every byte written from now on.
  void keepSentBytes(bool keep);
  ByteBlock sentBytes() const;

 private:
  PtyStatus plugIn();
  void pullPlug();
  void run();
  void serve(std::int64_t nowUs);
  void checkPeer();
  void writeDue(std::int64_t nowUs, std::int64_t byteUs);
  std::size_t put(std::span<const std::uint8_t> bytes);
  void readInput(short revents, std::int64_t nowUs);
  void hangUp();
  int waitMs(std::int64_t nowUs) const;
  void wake();

  const std::string m_linkPath;
  const ServingClock m_clock;

  mutable std::mutex m_mutex;  // guards everything below that is not atomic
  SensorModel m_model;
  PtyDevice m_pty;
  LinePacer m_pacer;
  const bool m_usbBurst;  // hands bytes on through m_burst, as a USB adapter would
  BurstDelivery m_burst;
  std::uint64_t m_generation = 0;  // bumped whenever the master fd changes
  bool m_hungUp = true;
  bool m_writeBlocked = false;
  bool m_stopping = false;
  bool m_keepSentBytes = false;
  std::int64_t m_byteUs = 1042;  // one byte's time at the line's current baud
  ByteBlock m_sentBytes;
  WakePipe m_wake;
  std::thread m_thread;

  std::atomic<bool> m_peerOpen{false};
  std::atomic<std::uint64_t> m_framesSent{0};
  std::atomic<std::uint64_t> m_bytesSent{0};
  std::atomic<std::uint64_t> m_commandsAccepted{0};
};

}  // namespace varendal
