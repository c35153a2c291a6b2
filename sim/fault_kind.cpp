/*
 * Translates fault kinds to their names and back by scanning one shared table, so the two
 * directions cannot disagree.
 */
#include "fault_kind.h"

#include <array>
#include <utility>

namespace varendal {

namespace {

constexpr std::array<std::pair<FaultKind, const char*>, 6> kNames = {{
    {FaultKind::None, "none"},
    {FaultKind::Split, "split"},
    {FaultKind::Merged, "merged"},
    {FaultKind::Corrupt, "corrupt"},
    {FaultKind::Noise, "noise"},
    {FaultKind::UsbBurst, "usb-burst"},
}};

}  // namespace

std::string_view faultKindName(FaultKind kind) {
  for (const auto& [k, name] : kNames)
    if (k == kind) return name;
  // A kind without a row in the table also reads as "none", so a new kind needs its row there.
  return "none";
}

std::optional<FaultKind> parseFaultKind(std::string_view name) {
  for (const auto& [k, n] : kNames)
    if (n == name) return k;
  return std::nullopt;
}

}  // namespace varendal
