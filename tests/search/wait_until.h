#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace varendal {

// Runs the event loop until the condition holds or a generous deadline passes. Sleeps in
// the event loop between looks, woken at least every 5 ms.
inline bool waitUntil(const std::function<bool()>& condition, int deadlineMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  QTimer wake;
  wake.start(5);
  while (!condition()) {
    if (timer.elapsed() > deadlineMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs the event loop for a while, for checks that something does not happen.
inline void runEventsFor(int ms) {
  waitUntil([] { return false; }, ms);
}

}  // namespace varendal
