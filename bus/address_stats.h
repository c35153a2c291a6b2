#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varendal {

enum class AddressState {
  Normal,    // answers; polled every round
  NoAnswer,  // missed polls in a row; polled only every 10th round until it answers
};

// "正常" or "无应答".
std::string_view addressStateText(AddressState state);

// What the poller knows about one address of the bus.
struct AddressStats {
  std::uint8_t address = 0;
  AddressState state = AddressState::Normal;
  std::string xText{};  // the last credited angles as formatAngle gives them; empty before
  std::string yText{};
  // Named as the station's figures name them (SensorFigures), one name per count.
  std::uint64_t pollsSent = 0;        // single-output commands sent to it
  std::uint64_t framesAccepted = 0;   // answers credited to it
  std::uint64_t pollsUnanswered = 0;  // polls that ended without its answer
  std::uint64_t crossed = 0;          // passing frames from another address while it was polled
  std::uint64_t checkFailures = 0;    // answers to its poll whose check failed
  double pollsPerSecond = 0;          // over the poller's sliding window
  double answersPerSecond = 0;
  // How long the sensor takes to answer: from the command's last byte on the line to the
  // answer's first, taken as when its 15th byte was in less the answer's line time, so what
  // the host's delivery adds is in it. The median of its last few answers; none before one.
  std::optional<std::int64_t> turnaroundUs{};
};

}  // namespace varendal
