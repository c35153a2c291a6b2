/*
 * Turns the signals of a bus monitor owned elsewhere into those of a line: credited frames go to
 * the pipeline, and a start or stop becomes an Opened or Closed event. Nothing is polled or opened
 * here; figures() sums the monitor's per-address counts when asked.
 */
#include "monitor_source.h"

#include "bus_monitor.h"
#include "measurement_pipeline.h"

namespace varendal {

MonitorSource::MonitorSource(int index, QString name, BusMonitor& monitor,
                             MeasurementPipeline& pipeline)
    : StationLine(index, std::move(name), QString(), pipeline), m_monitor(monitor) {
  connect(&monitor, &BusMonitor::frameCredited, this,
          [this](const QString& device, const AcceptedFrame& frame) {
            m_pipeline.take(m_index, device, frame);
          });
  connect(&monitor, &BusMonitor::runningChanged, this, [this](bool running) {
    // Sent while m_asked still holds the old addresses, so a receiver can read from
    // askedAddresses() which ones are no longer asked. On a start the new ones are declared before
    // askingChanged(true).
    if (!m_asked.empty()) emit askingChanged(false);
    m_asked.clear();
    if (running) {
      m_device = m_monitor.devicePath();
      emit opened(m_device);
      m_asked = m_monitor.addresses();
      for (const std::uint8_t address : m_asked) m_pipeline.declare(m_index, address);
    }
    emit event(running ? RecordEvent::Opened : RecordEvent::Closed, m_device);
    if (running) emit askingChanged(true);
  });
}

std::vector<AddressStats> MonitorSource::addressStats() const { return m_monitor.stats(); }

LineReport MonitorSource::figures() const {
  LineReport f;
  f.name = m_name;
  f.device = m_device;
  f.state = m_monitor.isRunning() ? QStringLiteral("open") : QStringLiteral("stopped");
  for (const AddressStats& stats : m_monitor.stats()) {
    f.counters.framesAccepted += stats.frames;
    f.pollsSent += stats.polls;
    f.pollsUnanswered += stats.misses;
    f.counters.checkFailures += stats.badChecks;
  }
  return f;
}

}  // namespace varendal
