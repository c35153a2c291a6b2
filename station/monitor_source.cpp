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

LineFigures MonitorSource::figures() const {
  LineFigures f = driverFigures(m_monitor.driver());
  f.port = m_device;
  return f;
}

SensorFigures MonitorSource::sensorFigures(std::uint8_t address) const {
  return polledFigures(m_monitor.stats(), address);
}

}  // namespace varendal
