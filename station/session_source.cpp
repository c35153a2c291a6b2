#include "session_source.h"

#include "command_frames.h"
#include "measurement_pipeline.h"
#include "session.h"

namespace varendal {

SessionSource::SessionSource(int index, Session& session, std::function<QString()> devicePath,
                             MeasurementPipeline& pipeline)
    : StationLine(index, QStringLiteral("window"), QString(), pipeline),
      m_session(session),
      m_devicePath(std::move(devicePath)) {
  connect(&session, &Session::frameAccepted, this, [this](const AcceptedFrame& frame) {
    // A frame whose line reached the log ends the log's failure spell.
    if (!m_logFailedThisFrame) m_logFailing = false;
    m_logFailedThisFrame = false;
    m_pipeline.take(m_index, m_device, frame);
  });
  connect(&session.receiveCycle(), &ReceiveCycle::logFailed, this,
          [this](const LogStatus& failure) {
            m_logFailedThisFrame = true;
            if (m_logFailing) return;
            m_logFailing = true;
            emit event(RecordEvent::LogFailed,
                       failure.detail.isEmpty()
                           ? failure.shortText
                           : QStringLiteral("%1: %2").arg(failure.shortText, failure.detail));
          });
  connect(&session, &Session::commandSent, this, [this](std::uint8_t code) {
    emit event(RecordEvent::Command, QString::fromStdString(commandDetail(code)));
    if (code != code::kContinuousOutput) return;
    // Continuous output asked of the session's device: from then on a silence is an alarm,
    // until the operator closes the port (a device that vanished is still expected back).
    // Asked again of the same device (after a reconnect): still asked, and a stale alarm
    // raised meanwhile stands until a frame comes.
    if (m_asking && m_askedAddress == m_session.deviceAddress()) return;
    if (m_asking) emit askingChanged(false);
    m_asking = true;
    m_askedAddress = m_session.deviceAddress();
    m_pipeline.declare(m_index, m_askedAddress);
    emit askingChanged(true);
  });
  connect(&session, &Session::portOpened, this, [this] { onPortEvent(RecordEvent::Opened); });
  connect(&session, &Session::portClosed, this, [this] {
    onPortEvent(RecordEvent::Closed);
    if (!m_asking) return;
    m_asking = false;
    emit askingChanged(false);
  });
  connect(&session, &Session::portLost, this, [this] { onPortEvent(RecordEvent::Lost); });
  connect(&session, &Session::portReconnected, this,
          [this] { onPortEvent(RecordEvent::Reconnected); });
}

void SessionSource::onPortEvent(RecordEvent kind) {
  // The device is read when the port has just opened; rows and later events name it.
  if (kind == RecordEvent::Opened || kind == RecordEvent::Reconnected) {
    m_device = m_devicePath();
    emit opened(m_device);
  }
  emit event(kind, m_device);
}

LineFigures SessionSource::figures() const {
  const LinkCounters& counters = m_session.receiveCycle().counters();
  LineFigures f = driverFigures(m_session.driver());
  f.port = m_device;
  f.blocksDropped = counters.blocksDropped;
  f.bytesDropped = counters.bytesDropped;
  return f;
}

SensorFigures SessionSource::sensorFigures(std::uint8_t address) const {
  // The window's one sensor is the device its commands go to.
  SensorFigures f;
  if (address != m_session.deviceAddress()) return f;
  const LinkCounters& counters = m_session.receiveCycle().counters();
  f.framesAccepted = counters.framesAccepted;
  f.checkFailures = counters.checkFailures;
  return f;
}

}  // namespace varendal
