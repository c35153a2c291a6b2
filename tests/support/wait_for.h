#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace varendal {

// Runs the event loop until the condition holds or a generous deadline passes.
inline bool waitFor(const std::function<bool()>& condition, int deadlineMs = 30000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > deadlineMs) return false;
    // Sleeps in the event loop; processEvents with a time limit would spin.
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

}  // namespace varendal
