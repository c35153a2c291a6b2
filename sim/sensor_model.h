#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "angle_motion.h"
#include "command_frames.h"
#include "command_reader.h"
#include "emission.h"
#include "fault_injector.h"
#include "fault_kind.h"

namespace varendal {

struct SensorSettings {
  std::uint8_t address = 2;
  std::uint32_t baud = 9600;  // the sensor's own line rate
  std::uint32_t seed = 1;
  FaultKind fault = FaultKind::None;
};

// The sensor's side of the protocol, without any input or output of its own: it is handed
// the bytes the program wrote and the time, and queues what it answers as timed emissions.
// It starts silent, at speed 3 (10 frames/s), in binary output, with the factory zero.
class SensorModel {
 public:
  static constexpr std::uint8_t kDefaultSpeed = code::kSpeed3;
  static constexpr std::uint8_t kStatusByte = 0x00;
  // "X=" angle " Y=" angle CR LF, angles right-aligned in 8 columns: 23 bytes, a prime, so
  // one line or a few never look like whole 15-byte frames.
  static constexpr std::size_t kTextLineSize = 23;

  explicit SensorModel(SensorSettings settings = {});

  // Bytes that arrived at nowUs. Output due before then is produced first.
  void receive(std::span<const std::uint8_t> bytes, std::int64_t nowUs);

  // Produces the continuous output due up to and including nowUs.
  void advance(std::int64_t nowUs);

  // When continuous output next produces something.
  std::optional<std::int64_t> nextOutputUs() const;

  // Hands over everything produced so far, oldest first.
  std::vector<Emission> takeEmissions();

  // The rate the program set on its side. When it differs from the sensor's own, the sensor
  // cannot read what arrives and what it sends arrives as garbage.
  void setLineBaud(std::uint32_t baud);

  std::uint8_t address() const { return m_address; }
  std::uint8_t speedCode() const { return m_speed; }
  bool continuous() const { return m_continuous; }
  bool asciiOutput() const { return m_ascii; }
  std::uint32_t baud() const { return m_settings.baud; }
  std::uint64_t commandsAccepted() const { return m_commandsAccepted; }

 private:
  void act(const ReceivedCommand& command, std::int64_t nowUs);
  void actOnCode(std::uint8_t code, std::int64_t nowUs);
  void emitOutput(std::int64_t atUs);
  ByteBlock makeOutput(std::int64_t atUs);
  std::int64_t periodUs() const;

  SensorSettings m_settings;
  std::uint32_t m_lineBaud;
  std::uint8_t m_address;
  std::uint8_t m_speed = kDefaultSpeed;
  std::uint8_t m_lastOutputCode = code::kSingleOutput;
  bool m_continuous = false;
  bool m_ascii = false;
  std::int64_t m_nextOutputUs = 0;
  std::int64_t m_lastOutputUs = 0;
  std::uint64_t m_commandsAccepted = 0;
  Tilt m_zero;  // subtracted from the true tilt; {0, 0} is the factory zero
  AngleMotion m_motion;
  CommandReader m_reader;
  FaultInjector m_faults;
  std::vector<Emission> m_emissions;
};

}  // namespace varendal
