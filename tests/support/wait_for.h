#pragma once

#include <QDeadlineTimer>
#include <QTest>

namespace varendal {

// How long a test waits for a sign before it fails: generous, so a slow or loaded machine
// (or a sanitizer build) only makes a test slower, never makes it fail.
inline constexpr int kWaitMs = 30000;

// The tests' one way to wait: runs the event loop until the condition holds or the deadline
// passes; true when it held. A test that expects nothing to happen waits for a later sign
// instead (a marker sent after the ignored thing), never for a fixed time.
template <typename Condition>
[[nodiscard]] bool waitFor(Condition condition, int deadlineMs = kWaitMs) {
  return QTest::qWaitFor(condition, deadlineMs);
}

// The same without running the event loop, for code that must see things by itself.
template <typename Condition>
[[nodiscard]] bool pollFor(Condition condition, int deadlineMs = kWaitMs) {
  const QDeadlineTimer deadline(deadlineMs);
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    QTest::qSleep(1);
  }
  return true;
}

}  // namespace varendal
