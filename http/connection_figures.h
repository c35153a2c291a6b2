#pragma once

#include <QtGlobal>
#include <atomic>

namespace varendal {

// What the status server's connections hold now: written on the server's thread, read from
// any other.
struct ConnectionFigures {
  std::atomic<int> open{0};            // handed to the HTTP server and not yet closed
  std::atomic<qint64> queuedBytes{0};  // answers written but not yet taken by the kernel
};

}  // namespace varendal
