#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace varendal {

// Runs the event loop until the condition holds or a generous deadline passes.
inline bool waitFor(const std::function<bool()>& condition, int deadlineMs = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > deadlineMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

}  // namespace varendal
