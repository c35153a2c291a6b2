#pragma once

#include <QRect>

#include <optional>
#include <span>
#include <string_view>

#include "colour.h"

namespace varendal {

enum class ControlKind { Label, TextBox, ComboBox, Button, Circle };
enum class FontFace { Default, Song, Li };  // 宋体, 隶书

// One control of the window that is not a command button. Positions and sizes in twips.
struct ControlEntry {
  std::string_view name;
  ControlKind kind;
  int left, top, width, height;
  std::string_view text;
  std::optional<Colour> background = std::nullopt;
  FontFace face = FontFace::Default;
  double points = 0;
  bool enabled = true;
};

// Where a command button of commandButtons() sits, and its colour if it has one.
struct ButtonPlace {
  std::string_view name;
  int left, top, width, height;
  std::optional<Colour> background = std::nullopt;
};

inline constexpr int kTwipsPerPixel = 15;
inline constexpr int kClientWidthTwips = 8805;
inline constexpr int kClientHeightTwips = 6345;

// Twips to logical pixels, rounded to the nearest pixel.
constexpr int twipsToPixels(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }
QRect twipsRect(int left, int top, int width, int height);

std::span<const ControlEntry> windowControls();
// nullptr for a name that is not a command button.
const ButtonPlace* commandButtonPlace(std::string_view name);

}  // namespace varendal
