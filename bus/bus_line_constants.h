#pragma once

#include <cstdint>

namespace varendal {

// The line's own constant as the bus poller uses it; kept here alone so that it can follow
// the protocol's timing header once that holds it.
inline constexpr std::int64_t kBusBitsPerByte = 10;  // start bit, eight data bits, stop bit

}  // namespace varendal
