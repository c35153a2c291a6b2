#pragma once

#include <cstdint>

namespace varendal {

// A colour as the window's tables write it: &H00BBGGRR& for a fixed colour, &H800000nn&
// for system colour nn. The window resolves system colours through its palette.
struct Colour {
  std::uint32_t value = 0;

  constexpr bool isSystem() const { return (value & 0x80000000u) != 0; }
  constexpr std::uint8_t systemIndex() const { return value & 0xFFu; }
  constexpr std::uint8_t red() const { return value & 0xFFu; }
  constexpr std::uint8_t green() const { return (value >> 8) & 0xFFu; }
  constexpr std::uint8_t blue() const { return (value >> 16) & 0xFFu; }

  friend constexpr bool operator==(Colour, Colour) = default;
};

namespace colour {
inline constexpr Colour kBlack{0x00000000};
inline constexpr Colour kRed{0x000000FF};
inline constexpr Colour kGreen{0x00008000};
inline constexpr Colour kLightGreen{0x0080FF80};
inline constexpr Colour kLightYellow{0x0080FFFF};
inline constexpr Colour kActiveTitleBar{0x80000002};
inline constexpr Colour kMenuText{0x80000007};
inline constexpr Colour kTitleBarText{0x80000009};
inline constexpr Colour kActiveBorder{0x8000000A};
inline constexpr Colour kInactiveBorder{0x8000000B};
}  // namespace colour

}  // namespace varendal
