#include "colour_palette.h"

#include <cstdint>

namespace varendal {

namespace {

struct SystemColourRole {
  std::uint8_t index;
  QPalette::ColorRole role;
};

// The one place where system colours meet the palette.
constexpr SystemColourRole kSystemRoles[] = {
    {0x02, QPalette::Highlight},   // active title bar
    {0x07, QPalette::WindowText},  // menu text
    {0x09, QPalette::Base},        // title-bar text
    {0x0A, QPalette::Window},      // active border
    {0x0B, QPalette::Window},      // inactive border
};

}  // namespace

QColor resolveColour(Colour colour, const QPalette& palette) {
  if (!colour.isSystem()) return QColor(colour.red(), colour.green(), colour.blue());
  for (const auto& entry : kSystemRoles) {
    if (entry.index == colour.systemIndex()) return palette.color(entry.role);
  }
  // No control uses another system colour; the window colour is the least surprising.
  return palette.color(QPalette::Window);
}

}  // namespace varendal
