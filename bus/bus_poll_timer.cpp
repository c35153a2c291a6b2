/*
 * Turns the monitor's due times into calls on the event loop. Each tick polls first and then arms
 * the timer for the next tick, so the chain carries itself on until the monitor stops. A wake of
 * the event dispatcher can put an extra tick in between, which simply re-arms the same timer.
 */
#include "bus_poll_timer.h"

#include <QAbstractEventDispatcher>
#include <algorithm>

#include "bus_monitor.h"

namespace varendal {

BusPollTimer::BusPollTimer(BusMonitor& monitor, QObject* parent)
    : QObject(parent), m_monitor(monitor) {
  m_clock.start();
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, &BusPollTimer::tick);
  connect(&m_monitor, &BusMonitor::runningChanged, this, &BusPollTimer::onRunningChanged);
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
      if (m_timer.isActive() && m_monitor.awaitsAnswer()) tick();
    });
  }
  // A monitor that is already running sent its runningChanged before the connection above existed.
  if (m_monitor.isRunning()) tick();
}

void BusPollTimer::onRunningChanged(bool running) {
  if (running) {
    tick();
  } else {
    m_timer.stop();
  }
}

void BusPollTimer::tick() {
  m_monitor.poll(nowUs());
  // The poll may have stopped the monitor: its port went away, or a receiver stopped it.
  if (!m_monitor.isRunning()) {
    m_timer.stop();
    return;
  }
  const std::int64_t waitUs = m_monitor.nextPollDueUs() - nowUs();
  // The division rounds down, so 2900 us arms 2 ms and the tick may come early; a due time already
  // past still waits 1 ms.
  m_timer.start(int(std::max<std::int64_t>(1, waitUs / 1000)));
}

}  // namespace varendal
