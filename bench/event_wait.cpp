/*
 * Spins a local QEventLoop on the calling thread until a precise timer quits it or a repeating
 * check finds the condition true.
 */
#include "event_wait.h"

#include <QEventLoop>
#include <QTimer>

namespace varendal {

void runEventLoopFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

bool runEventLoopUntil(const std::function<bool()>& done, int deadlineMs, int checkMs) {
  if (done()) return true;
  QEventLoop loop;
  // Stays false when the deadline timer, not the check, ends the loop.
  bool held = false;
  QTimer check;
  check.setInterval(checkMs);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (!done()) return;
    held = true;
    loop.quit();
  });
  check.start();
  QTimer::singleShot(deadlineMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
  return held;
}

}  // namespace varendal
