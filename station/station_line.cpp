#include "station_line.h"

#include "stderr_text.h"

namespace varendal {

void StationLine::follow(PortDriver& driver, std::function<QString()> firstOpen) {
  m_driver = &driver;
  connect(&driver, &PortDriver::errorOccurred, this, [this, &driver](const SerialStatus& failure) {
    emit said(QStringLiteral("%1: %2; trying again every %3 s")
                  .arg(m_portText, openFailureLine(failure))
                  .arg(driver.openRetryMs() / 1000.0, 0, 'g', 3),
              Said::Error);
  });
  connect(&driver, &PortDriver::opened, this,
          [this, &driver, firstOpen = std::move(firstOpen)](bool afterLoss) {
            const QString& device = driver.device();
            emit opened(device);
            emit event(afterLoss ? RecordEvent::Reconnected : RecordEvent::Opened, device);
            emit said(afterLoss ? QStringLiteral("%1 reconnected%2")
                                      .arg(device, windowWords(QStringLiteral("串口已重连")))
                                : firstOpen(),
                      Said::Notice);
          });
  connect(&driver, &PortDriver::stateChanged, this, [this, &driver](PortState state) {
    if (state != PortState::Lost) return;
    // Output stays asked: the silence of every sensor on a lost line is an alarm.
    emit event(RecordEvent::Lost, driver.device());
    emit said(QStringLiteral("%1 lost%2; waiting for it to come back")
                  .arg(driver.device(), windowWords(QStringLiteral("串口已断开"))),
              Said::Warning);
  });
}

void StationLine::start() {
  if (!m_driver || m_running) return;
  m_running = true;
  openPort(*m_driver);
}

void StationLine::stop() {
  if (!m_driver || !m_running) return;
  m_running = false;
  // Closed on purpose: an open port's close is an event and ends the asking.
  const bool wasOpen = m_driver->state() == PortState::Open;
  m_driver->close();
  if (!wasOpen) return;
  emit event(RecordEvent::Closed, m_driver->device());
  emit askingChanged(false);
}

LineFigures StationLine::driverFigures(const PortDriver& driver) const {
  LineFigures f;
  f.name = m_name;
  f.port = driver.device().isEmpty() ? m_portText : driver.device();
  f.state = QString::fromLatin1(portStateName(driver.state()));
  f.up = driver.state() == PortState::Open;
  f.reconnects = driver.reconnects();
  return f;
}

SensorFigures StationLine::polledFigures(const std::vector<AddressStats>& stats,
                                         std::uint8_t address) {
  SensorFigures f;
  for (const AddressStats& s : stats) {
    if (s.address != address) continue;
    f.framesAccepted = s.framesAccepted;
    f.checkFailures = s.checkFailures;
    f.pollsSent = s.pollsSent;
    f.pollsUnanswered = s.pollsUnanswered;
  }
  return f;
}

}  // namespace varendal
