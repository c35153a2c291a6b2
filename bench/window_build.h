#pragma once

namespace varendal {

// Whether the window library was there when the bench was built.
#ifdef VARENDAL_BENCH_HAS_WINDOW
inline constexpr bool kWindowBuilt = true;
#else
inline constexpr bool kWindowBuilt = false;
#endif

}  // namespace varendal
