#pragma once

#include <QRect>

#include <optional>
#include <span>

#include "colour.h"

namespace varendal {

enum class ControlKind { Label, TextBox, ComboBox, Button, Circle };
enum class FontFace { Default, Song, Li };  // 宋体, 隶书

// One control of the window that is not a command button (those are in command_buttons.h).
// Positions and sizes in twips.
struct ControlEntry {
  const char* name;
  ControlKind kind;
  int left, top, width, height;
  const char* text;
  std::optional<Colour> background = std::nullopt;
  FontFace face = FontFace::Default;
  double points = 0;
  bool enabled = true;
};

inline constexpr int kTwipsPerPixel = 15;
inline constexpr int kClientWidthTwips = 8805;
inline constexpr int kClientHeightTwips = 6345;

// Twips to logical pixels, rounded to the nearest pixel.
constexpr int twipsToPixels(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }
QRect twipsRect(int left, int top, int width, int height);

std::span<const ControlEntry> windowControls();

}  // namespace varendal
