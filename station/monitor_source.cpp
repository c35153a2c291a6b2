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
  const PortDriver& driver = monitor.driver();
  connect(&driver, &PortDriver::opened, this, [this](bool afterLoss) {
    m_device = m_monitor.driver().device();
    emit opened(m_device);
    const std::vector<std::uint8_t> asked = m_monitor.addresses();
    for (const std::uint8_t address : asked) m_pipeline.declare(m_index, address);
    emit event(afterLoss ? RecordEvent::Reconnected : RecordEvent::Opened, m_device);
    // The same addresses asked again keep their asking: a stale alarm raised while the port
    // was lost stands until a frame comes.
    if (asked == m_asked) return;
    if (!m_asked.empty()) emit askingChanged(false);
    m_asked = asked;
    emit askingChanged(true);
  });
  connect(&driver, &PortDriver::stateChanged, this, [this](PortState state) {
    if (state == PortState::Lost) emit event(RecordEvent::Lost, m_device);
    if (state != PortState::Closed || m_asked.empty()) return;
    // Stopped by the operator: the silence is expected from now on.
    if (m_open) emit event(RecordEvent::Closed, m_device);
    emit askingChanged(false);
    m_asked.clear();
  });
  connect(&driver, &PortDriver::stateChanged, this,
          [this](PortState state) { m_open = state == PortState::Open; });
}

std::vector<AddressStats> MonitorSource::addressStats() const { return m_monitor.stats(); }

LineReport MonitorSource::figures() const {
  const PortDriver& driver = m_monitor.driver();
  LineReport f;
  f.name = m_name;
  f.device = m_device;
  f.state = QString::fromLatin1(portStateName(driver.state()));
  f.reconnects = driver.reconnects();
  for (const AddressStats& stats : m_monitor.stats()) {
    f.counters.framesAccepted += stats.frames;
    f.pollsSent += stats.polls;
    f.pollsUnanswered += stats.misses;
    f.counters.checkFailures += stats.badChecks;
  }
  return f;
}

}  // namespace varendal
