#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "byte_block.h"

namespace varendal {

// One well-formed frame from the program.
struct ReceivedCommand {
  enum class Kind { Command, Address };
  Kind kind = Kind::Command;
  std::uint8_t address = 0;  // the addressed sensor (command) or the new address (address frame)
  std::uint8_t code = 0;     // commands only

  friend bool operator==(const ReceivedCommand&, const ReceivedCommand&) = default;
};

// Assembles kind-4 and kind-5 frames from bytes that arrive in pieces. A frame counts only
// with its check byte right and its trailing zeros present; anything else is skipped one
// byte at a time, so the next frame is found again after garbage.
class CommandReader {
 public:
  std::vector<ReceivedCommand> feed(std::span<const std::uint8_t> bytes);

  // Forgets a partly received frame.
  void reset() { m_buffer.clear(); }

 private:
  ByteBlock m_buffer;
};

}  // namespace varendal
