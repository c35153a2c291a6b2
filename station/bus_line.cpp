/*
 * Keeps a bus monitor polling one serial line and tells the rest of the station how it fares.
 * start() leads to tryOpen(), which either opens the port or arms m_retryTimer to try again; a
 * device that vanishes arrives in onRunningChanged(), which arms the same timer. m_running says
 * whether the line is wanted, whether or not the monitor runs at the moment. m_lost tells a return
 * after a loss from a first opening. Frames go from the monitor straight to the pipeline.
 */
#include "bus_line.h"

#include <QDateTime>

#include "address_list_text.h"
#include "measurement_pipeline.h"
#include "stderr_text.h"

namespace varendal {

BusLine::BusLine(int index, QString name, QString portText, BusLineSettings settings,
                 PortFactory makePort, DeviceNamer nameDevice, MeasurementPipeline& pipeline,
                 StationTiming timing)
    : StationLine(index, std::move(name), std::move(portText), pipeline),
      m_settings(std::move(settings)),
      m_timing(timing),
      m_addressText(
          addressListText(QList<quint8>(m_settings.addresses.begin(), m_settings.addresses.end()))),
      m_monitor(
          std::move(makePort), [] { return QDateTime::currentMSecsSinceEpoch(); },
          std::move(nameDevice)),
      m_driver(m_monitor),
      m_retryTimer(this) {
  // Each failed attempt arms the next one itself, which lets the wait differ between a first
  // opening and a lost device.
  m_retryTimer.setSingleShot(true);
  connect(&m_retryTimer, &QTimer::timeout, this, &BusLine::tryOpen);
  if (m_settings.busWaitMs) m_monitor.setBusWaitMs(*m_settings.busWaitMs);
  connect(&m_monitor, &BusMonitor::frameCredited, this,
          [this](const QString& device, const AcceptedFrame& frame) {
            m_pipeline.take(m_index, device, frame);
          });
  connect(&m_monitor, &BusMonitor::runningChanged, this, &BusLine::onRunningChanged);
}

BusLine::~BusLine() { stop(); }

void BusLine::start() {
  if (m_running) return;
  m_running = true;
  tryOpen();
}

void BusLine::stop() {
  if (!m_running) return;
  // Cleared before the monitor is stopped, so that onRunningChanged() does not take the stop for a
  // lost device.
  m_running = false;
  m_retryTimer.stop();
  // While a retry is pending nothing is open, so neither Closed nor the end of asking is reported.
  if (m_monitor.isRunning()) {
    m_monitor.stop();
    emit event(RecordEvent::Closed, m_device);
    emit askingChanged(false);
  }
  m_state = QStringLiteral("stopped");
}

void BusLine::tryOpen() {
  if (!m_running) return;
  if (m_monitor.start(m_portText, QString::number(m_settings.baud), m_addressText)) {
    tellOpened();
    m_device = m_monitor.devicePath();
    m_state = QStringLiteral("open");
    emit opened(m_device);
    // Cleared only by a successful start, so failed attempts in between stay on the quiet path
    // below and one loss counts as one reconnect.
    if (m_lost) {
      m_lost = false;
      ++m_reconnects;
      emit event(RecordEvent::Reconnected, m_device);
      tellReconnected(m_device);
    } else {
      emit event(RecordEvent::Opened, m_device);
      emit said(QStringLiteral("polling %1 on %2 at %3 baud")
                    .arg(m_addressText, m_device)
                    .arg(m_settings.baud));
    }
    emit askingChanged(true);
    return;
  }
  // While a lost device is away it is looked for quietly, as the session's watch does.
  if (m_lost) {
    m_retryTimer.start(m_timing.reconnectLookMs);
    return;
  }
  m_state = QStringLiteral("waiting");
  const QString detail = m_monitor.statusDetail();
  const QString failure = QStringLiteral("cannot poll the bus") +
                          (detail.isEmpty() ? QString() : ": " + detail) +
                          windowWords(m_monitor.statusText());
  tellOpenFailure(failure, m_timing.openRetryMs);
  m_retryTimer.start(m_timing.openRetryMs);
}

// A report that the monitor has started is passed over, because tryOpen() deals with a successful
// start itself.
void BusLine::onRunningChanged(bool running) {
  // Only a vanished device stops the monitor by itself; stop() stops it on purpose.
  if (running || !m_running) return;
  // Set before the timer is armed, so that the next success is told as Reconnected, not Opened.
  m_lost = true;
  m_state = QStringLiteral("lost");
  emit event(RecordEvent::Lost, m_device);
  emit askingChanged(false);
  tellLost(m_device);
  m_retryTimer.start(m_timing.reconnectLookMs);
}

// Adds up the monitor's counts over its addresses on each call: 100 polls with 3 misses and 98
// with none are reported as 198 sent and 3 unanswered.
LineReport BusLine::figures() const {
  LineReport f;
  f.name = m_name;
  f.port = m_portText;
  f.device = m_device;
  f.state = m_state;
  f.reconnects = m_reconnects;
  for (const AddressStats& stats : m_monitor.stats()) {
    f.counters.framesAccepted += stats.frames;
    f.pollsSent += stats.polls;
    f.pollsUnanswered += stats.misses;
    f.counters.checkFailures += stats.badChecks;
  }
  return f;
}

QString BusLine::statusText() const {
  // The numbers, not the rows' texts: the line keeps "." whatever the locale says.
  QStringList perAddress;
  // Addresses 1, answering, and 2, silent, after two reconnects read "2 reconnects; bus: 1 9.8/s,
  // 2 no answer", followed by whatever windowWords() adds.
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
      .arg(m_reconnects)
      .arg(perAddress.join(QStringLiteral(", ")));
}

}  // namespace varendal
