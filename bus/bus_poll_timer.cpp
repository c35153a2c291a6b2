#include "bus_poll_timer.h"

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
  connect(&m_monitor.driver(), &PortDriver::readyRead, this, &BusPollTimer::onArrived);
  if (m_monitor.isRunning()) tick();
}

void BusPollTimer::onRunningChanged(bool running) {
  if (running) {
    tick();
  } else {
    m_timer.stop();
  }
}

void BusPollTimer::onArrived() {
  if (!m_monitor.isRunning()) return;
  // Told while a command is being written (a port that answers at once) or while no poll is
  // out: taken by the timer.
  if (!m_monitor.awaitsAnswer()) {
    m_arrivedUnasked = true;
    return;
  }
  m_arrivedUnasked = false;
  m_monitor.pollArrived(nowUs());
  arm();
}

void BusPollTimer::tick() {
  m_arrivedUnasked = false;
  m_armedForUs = -1;
  // At the time-out the driver is asked too, so an answer whose notification has not been
  // handled yet still counts.
  m_monitor.poll(nowUs());
  arm();
}

void BusPollTimer::arm() {
  // The poll may have stopped the monitor: its port went away, or a receiver stopped it.
  if (!m_monitor.isRunning()) {
    m_timer.stop();
    m_armedForUs = -1;
    return;
  }
  if (m_arrivedUnasked) {
    // Bytes told while the command was written (a port that answers at once) get no further
    // notification: they are looked at on the loop's next pass.
    m_armedForUs = -1;
    m_timer.start(0);
    return;
  }
  const std::int64_t dueUs = m_monitor.waitEndsUs();
  if (m_timer.isActive() && dueUs == m_armedForUs) return;
  m_armedForUs = dueUs;
  // Rounded up: a timer that fires before the time-out only finds the wait still on.
  const std::int64_t waitUs = dueUs - nowUs();
  m_timer.start(int(std::max<std::int64_t>(1, (waitUs + 999) / 1000)));
}

}  // namespace varendal
