#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "colour.h"

namespace varendal {

// One command button of the window, the single row that ties its control to its code:
// name, caption, code, state, what sending does, place (twips) and colour.
struct CommandButton {
  const char* name;     // the control's name in the window
  const char* caption;  // its text
  std::uint8_t code;
  bool enabled;        // state at start-up; nothing changes it later
  bool startsPolling;  // whether sending it starts the receive cycle
  int left, top, width, height;
  std::optional<Colour> background = std::nullopt;
};

// Every command button, in the order of the window's button table (the order they are made).
std::span<const CommandButton> commandButtons();

}  // namespace varendal
