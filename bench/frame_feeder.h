#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace varendal {

// A line that carries more frames than one sensor sends: a pty on which a thread writes
// passing 15-byte frames at a steady rate, the addresses 1..N in turn, from the first byte
// the program writes (its commands, otherwise ignored) until stopStream(). For rates no
// virtual sensor reaches on one port: five sensors' worth of 50 frames a second.
class FrameFeeder {
 public:
  FrameFeeder(std::uint32_t baud, int framesPerSecond, int addresses);
  ~FrameFeeder();
  FrameFeeder(const FrameFeeder&) = delete;
  FrameFeeder& operator=(const FrameFeeder&) = delete;

  // The slave device, or empty with the reason in error().
  bool start();
  const std::string& devicePath() const { return m_devicePath; }
  const std::string& error() const { return m_error; }

  std::uint64_t framesSent() const { return m_framesSent; }
  // Frames that did not fit into the line because nobody read it.
  std::uint64_t framesDropped() const { return m_framesDropped; }
  void stopStream() { m_streaming = false; }

 private:
  void run();

  const std::uint32_t m_baud;
  const int m_framesPerSecond;
  const int m_addresses;
  int m_master = -1;
  int m_slave = -1;  // held, so the line stays up between the program's open and close
  std::string m_devicePath;
  std::string m_error;
  std::thread m_thread;
  std::atomic<bool> m_stopping{false};
  std::atomic<bool> m_streaming{true};
  std::atomic<std::uint64_t> m_framesSent{0};
  std::atomic<std::uint64_t> m_framesDropped{0};
};

}  // namespace varendal
