#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>

namespace varendal {

class BusMonitor;

// Runs a BusMonitor on the event loop while it is running: a precise single-shot timer
// re-armed for the whole milliseconds until the poller's next due time (at least 1 ms), and
// a call whenever the loop wakes while an answer is awaited. The open port's read
// notification is such a wake; a timer alone fires about 1 ms late after one (Qt 6.4).
class BusPollTimer : public QObject {
  Q_OBJECT

 public:
  explicit BusPollTimer(BusMonitor& monitor, QObject* parent = nullptr);

  // Microseconds of the steady clock the monitor is polled with.
  std::int64_t nowUs() const { return m_clock.nsecsElapsed() / 1000; }

 private:
  void onRunningChanged(bool running);
  void tick();

  BusMonitor& m_monitor;
  QElapsedTimer m_clock;
  QTimer m_timer;
};

}  // namespace varendal
