#pragma once

#include <QString>

namespace varendal {

// The child side of the window's streaming figure: the program's window as `varendal --port
// 1=DEVICE --log-dir DIR` builds it, driven through its own buttons as an operator does: open
// port 1, speed 5, continuous output. Prints "streaming" at the first frame shown, then runs
// until it is killed. 1 when the program could not be built or no frame came.
int windowStreamChild(const QString& devicePath, const QString& logDirectory, int argc,
                      char** argv);

}  // namespace varendal
