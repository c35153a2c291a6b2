#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bus_wire.h"
#include "fault_kind.h"
#include "sensor_model.h"

namespace varendal {

struct BusSettings {
  std::vector<std::uint8_t> addresses = {1};  // one sensor per address, in this order
  std::uint32_t baud = 9600;                  // every sensor's own line rate
  std::uint32_t seed = 1;                     // sensor n (from 0) uses seed + n
  FaultKind fault = FaultKind::None;
  std::int64_t turnaroundUs = 1000;  // from the end of a command to the start of the answer
};

// Several virtual sensors on one half-duplex line. Every sensor hears what the program
// writes once it has crossed the line, acts on the commands for its address and answers
// after the turnaround; what they send meets on one BusWire, where overlaps collide.
// A sensor is named by the address it started with. Pure: time is handed in.
class SensorBus {
 public:
  explicit SensorBus(BusSettings settings);

  // Bytes the program wrote, read at nowUs.
  void receive(std::span<const std::uint8_t> bytes, std::int64_t nowUs);

  // Produces the continuous output due by nowUs.
  void advance(std::int64_t nowUs);

  // What has reached the program's side by nowUs.
  ByteBlock take(std::int64_t nowUs);

  // When something is next due: a byte through the line or a sensor's next output.
  std::optional<std::int64_t> nextDueUs() const;

  // The rate the program set; see SensorModel::setLineBaud. From 4800 baud up, bursts are
  // handed out whole.
  void setLineBaud(std::uint32_t baud);

  // A muted sensor has lost its power: it stops at once, mid-frame too, and hears nothing.
  // Unmuted, it starts afresh as after power-on (silent, speed 3, factory zero).
  void mute(std::uint8_t address, bool muted);
  bool isMuted(std::uint8_t address) const;

  const std::vector<std::uint8_t>& addresses() const { return m_settings.addresses; }
  std::uint32_t baud() const { return m_settings.baud; }
  // Frames of this sensor that crossed the line untouched.
  std::uint64_t framesSent(std::uint8_t address) const;
  // Emissions of any sensor spoiled by a collision.
  std::uint64_t collisions() const { return m_line.collisions(); }

  // For tests: keeps, per sensor, every emission that crossed the line untouched, from now.
  void keepSentFrames(bool keep) { m_keepSent = keep; }
  std::vector<ByteBlock> sentFrames(std::uint8_t address) const;

 private:
  struct Member {
    SensorSettings settings;
    SensorModel model;
    bool muted = false;
    std::uint64_t framesSent = 0;
    std::vector<ByteBlock> sent{};
  };

  std::optional<std::size_t> indexOf(std::uint8_t address) const;
  void collect(std::size_t index);

  BusSettings m_settings;
  std::uint32_t m_lineBaud;
  std::vector<Member> m_members;
  BusWire m_line;
  std::int64_t m_inputFreeUs = 0;  // when the program's last bytes have crossed the line
  bool m_keepSent = false;
};

}  // namespace varendal
