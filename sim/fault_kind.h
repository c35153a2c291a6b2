#pragma once

#include <optional>
#include <string_view>

namespace varendal {

// What the virtual sensor does wrong on purpose, to test a reader against.
enum class FaultKind {
  None,
  Split,     // a frame in two pieces with a pause between them
  Merged,    // two frames back to back in one run
  Corrupt,   // one byte of a frame changed so its check fails
  Noise,     // garbage bytes after a frame
  UsbBurst,  // every output handed on in 16 ms bursts, as a USB adapter's latency timer does
};

// "none", "split", "merged", "corrupt", "noise", "usb-burst".
std::string_view faultKindName(FaultKind kind);
std::optional<FaultKind> parseFaultKind(std::string_view name);

}  // namespace varendal
