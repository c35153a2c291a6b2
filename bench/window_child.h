#pragma once

#include <cstdint>

namespace varendal {

// Bare: an empty QWidget. Label: the same with one label of Chinese text, the least that
// loads the fonts. Main: the program's window.
enum class WindowKind { Bare, Label, Main };

// The child side of the start-up figure: shows one window and, at its first paint, prints
// "first-window <ms> <peak RSS in kB> <ms to application> <ms to window built>", the times
// counted from spawnedAtNs, and ends.
int firstWindowChild(WindowKind kind, std::int64_t spawnedAtNs, int argc, char** argv);

}  // namespace varendal
