#include "bus_line.h"

#include <QDateTime>

#include "address_list_text.h"
#include "measurement_pipeline.h"
#include "stderr_text.h"

namespace varendal {

BusLine::BusLine(int index, QString name, LinePort port, BusLineSettings settings,
                 MeasurementPipeline& pipeline)
    : StationLine(index, std::move(name), port.text, pipeline),
      m_settings(std::move(settings)),
      m_addressText(
          addressListText(QList<quint8>(m_settings.addresses.begin(), m_settings.addresses.end()))),
      m_monitor(
          std::move(port.make), [] { return QDateTime::currentMSecsSinceEpoch(); },
          std::move(port.nameDevice)),
      m_pollTimer(m_monitor) {
  if (m_settings.busWaitMs) m_monitor.setBusWaitMs(*m_settings.busWaitMs);
  PortDriver& driver = m_monitor.driver();
  driver.setRetry(port.timing.openRetryMs, port.timing.reconnectLookMs);
  follow(driver, [this] {
    return QStringLiteral("polling %1 on %2 at %3 baud")
        .arg(m_addressText, m_monitor.driver().device())
        .arg(m_settings.baud);
  });
  connect(&driver, &PortDriver::opened, this, [this] { emit askingChanged(true); });
  connect(&m_monitor, &BusMonitor::frameCredited, this,
          [this](const QString& device, const AcceptedFrame& frame) {
            m_pipeline.take(m_index, device, frame);
          });
}

BusLine::~BusLine() { stop(); }

void BusLine::openPort(PortDriver&) {
  // The list and the speed were checked with the configuration; only the port can fail.
  (void)m_monitor.start(m_portText, QString::number(m_settings.baud), m_addressText);
}

QString BusLine::statusText() const {
  const PortDriver& driver = m_monitor.driver();
  // A line lost or not yet open has no rates: the last ones would tell of a bus that is gone.
  // Stopped, the line tells its last figures.
  if (driver.state() == PortState::Lost || driver.state() == PortState::Waiting) {
    return QStringLiteral("%1 reconnects; bus %2")
        .arg(driver.reconnects())
        .arg(QString::fromLatin1(portStateName(driver.state())));
  }
  // The numbers, not the rows' texts: the line keeps "." whatever the locale says.
  QStringList perAddress;
  for (const AddressStats& stats : m_monitor.stats()) {
    perAddress << (stats.state == AddressState::Normal
                       ? QStringLiteral("%1 %2/s")
                             .arg(stats.address)
                             .arg(stats.answersPerSecond, 0, 'f', 1)
                       : QStringLiteral("%1 no answer%2")
                             .arg(stats.address)
                             .arg(windowWords(QStringLiteral("无应答"))));
  }
  return QStringLiteral("%1 reconnects; bus: %2")
      .arg(driver.reconnects())
      .arg(perAddress.join(QStringLiteral(", ")));
}

}  // namespace varendal
