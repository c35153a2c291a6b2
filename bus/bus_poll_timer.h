#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>

namespace varendal {

class BusMonitor;

// Runs a BusMonitor on the event loop while it is running. The answer is waited for on the
// device: the port's read notification hands the monitor what arrived, so a whole answer is
// taken in the wake that brought its last bytes and the next address is polled at once. One
// precise single-shot timer, armed for the time-out in whole milliseconds rounded up, ends a
// wait that no answer ends.
class BusPollTimer : public QObject {
  Q_OBJECT

 public:
  explicit BusPollTimer(BusMonitor& monitor, QObject* parent = nullptr);

  // Microseconds of the steady clock the monitor is polled with.
  std::int64_t nowUs() const { return m_clock.nsecsElapsed() / 1000; }

 private:
  void onRunningChanged(bool running);
  void onArrived();
  void tick();
  void arm();

  BusMonitor& m_monitor;
  QElapsedTimer m_clock;
  QTimer m_timer;
  std::int64_t m_armedForUs = -1;  // the time the timer is armed for
  bool m_arrivedUnasked = false;   // bytes told while no answer was awaited
};

}  // namespace varendal
