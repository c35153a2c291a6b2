/*
 * Runs a bus of sensors without a window: the monitor polls the addresses, and each frame it
 * credits is counted and handed to the record feed. start() writes the start event and makes the
 * first try to open; from then on the retry timer calls tryOpen again after a failed open or a
 * lost device, with m_lost telling the two apart. m_running marks the span between start() and
 * stop(), and decides whether a monitor that stops means a lost device.
 */
#include "headless_bus_recorder.h"

#include <cstdio>

#include "address_list_text.h"
#include "headless_texts.h"
#include "port_text.h"
#include "qt_serial_port.h"
#include "record_csv.h"
#include "system_text.h"

namespace varendal {

// The initializers rely on the declaration order in the class: the record clock exists before the
// record, the record before the feed, the monitor before its driver. The map is captured by value
// because the monitor keeps the callables beyond this constructor.
HeadlessBusRecorder::HeadlessBusRecorder(const AppOptions& options,
                                         const QMap<int, QString>& portMap, HeadlessTiming timing)
    : m_timing(timing),
      m_baud(QString::number(options.baud.value_or(kHeadlessDefaultBaud))),
      m_addresses(
          addressListText(QList<quint8>(options.busAddresses.begin(), options.busAddresses.end()))),
      m_record(options.recordDirectory, options.station, m_recordClock, options.recordMaxBytes),
      m_feed(m_record, m_recordClock),
      m_monitor([portMap] { return std::make_unique<QtSerialPort>(portMap); },
                [this] { return m_clock.nowMs(); },
                [portMap](const QString& portText) {
                  // A temporary port object, used only to turn the port text into a device path;
                  // text that selects no port is its own name.
                  QtSerialPort named(portMap);
                  return selectPortByText(named, portText) ? named.devicePath() : portText;
                }),
      m_driver(m_monitor),
      m_retryTimer(this),
      m_statusTimer(this) {
  // Each failed try arms the timer anew, so one try at most is pending and each can choose its own
  // delay.
  m_retryTimer.setSingleShot(true);
  connect(&m_retryTimer, &QTimer::timeout, this, &HeadlessBusRecorder::tryOpen);
  m_statusTimer.setInterval(m_timing.statusIntervalMs);
  connect(&m_statusTimer, &QTimer::timeout, this, &HeadlessBusRecorder::printStatus);
  connect(&m_monitor, &BusMonitor::frameCredited, this,
          [this](const QString& device, const AcceptedFrame& frame) {
            ++m_frames;
            m_feed.addFrame(device, frame);
          });
  connect(&m_monitor, &BusMonitor::runningChanged, this, &HeadlessBusRecorder::onRunningChanged);
  connect(&m_feed, &RecordFeed::failed, this, [this](const QString& text, const QString& detail) {
    say(failureLine(text, detail) + QStringLiteral("; the record goes on when it can"));
  });
  connect(&m_feed, &RecordFeed::resumed, this,
          [this](quint64 lost) { say(recordResumedText(lost)); });
  // Stays after the frameCredited connection above: Qt calls slots in the order they were
  // connected, so a frame reaches the record before the publisher's feed.
  if (options.publish.enabled) startPublish(options.publish);
}

void HeadlessBusRecorder::startPublish(const PublishSettings& settings) {
  m_publish = startPublishing(settings, &m_record);
  if (!m_publish.notice.isEmpty()) say(m_publish.notice);
  if (!m_publish.publisher) return;
  m_publish.feed->follow(m_monitor, true);
  sayBrokerLines(m_publish, this, [this](const QString& line) { say(line); });
}

HeadlessBusRecorder::~HeadlessBusRecorder() { stop(); }

void HeadlessBusRecorder::start() {
  if (m_running) return;
  m_running = true;
  m_feed.begin(QStringLiteral("varendal %1 headless bus %2")
                   .arg(QStringLiteral(VARENDAL_VERSION), m_addresses));
  m_sinceStatus.start();
  m_statusTimer.start();
  tryOpen();
}

RecordStatus HeadlessBusRecorder::stop() {
  if (!m_running) return {};
  // Cleared before the monitor stops; otherwise onRunningChanged would take this for a lost
  // device, write a Lost event and arm the retry timer again.
  m_running = false;
  m_retryTimer.stop();
  m_statusTimer.stop();
  // After a loss the monitor is already stopped and Lost has been written, so no Closed event
  // follows it.
  if (m_monitor.isRunning()) {
    m_monitor.stop();
    m_feed.writeEvent(RecordEvent::Closed, m_device);
  }
  say(statusLine());
  const RecordStatus closed = m_feed.finish();
  if (!closed.ok) say(failureLine(closed.shortText, closed.detail));
  if (m_publish.publisher) m_publish.publisher->stop();
  return closed;
}

void HeadlessBusRecorder::tryOpen() {
  if (m_monitor.start(kHeadlessPort, m_baud, m_addresses)) {
    m_openFailure.clear();
    m_device = m_monitor.devicePath();
    // The relative zero the window keeps for this port holds for the alarms here too.
    if (m_publish.feed) m_publish.feed->useKeptReference(m_device);
    if (m_lost) {
      m_lost = false;
      ++m_reconnects;
      m_feed.writeEvent(RecordEvent::Reconnected, m_device);
      say(QStringLiteral("串口已重连: %1").arg(m_device));
    } else {
      m_feed.writeEvent(RecordEvent::Opened, m_device);
      say(QStringLiteral("polling %1 on %2, recording into %3")
              .arg(m_addresses, m_device, m_record.directory()));
    }
    return;
  }
  // While a lost device is away it is looked for quietly, as the session's watch does.
  if (m_lost) {
    m_retryTimer.start(kReconnectLookMs);
    return;
  }
  const QString failure = failureLine(m_monitor.statusText(), m_monitor.statusDetail());
  // Said once: a service may well start before its adapter is plugged in.
  if (failure != m_openFailure) {
    m_openFailure = failure;
    // At most three significant digits: 2500 ms reads "2.5 s", 10000 ms reads "10 s".
    say(QStringLiteral("%1; trying again every %2 s")
            .arg(failure)
            .arg(m_timing.openRetryMs / 1000.0, 0, 'g', 3));
  }
  m_retryTimer.start(m_timing.openRetryMs);
}

void HeadlessBusRecorder::onRunningChanged(bool running) {
  // Only a vanished device stops the monitor by itself; stop() stops it on purpose.
  if (running || !m_running) return;
  m_lost = true;
  m_feed.writeEvent(RecordEvent::Lost, m_device);
  say(QStringLiteral("串口已断开: %1; waiting for it to come back").arg(m_device));
  m_retryTimer.start(kReconnectLookMs);
}

QString HeadlessBusRecorder::statusLine() {
  // Asking for the line has a side effect: it restarts the interval and moves the frame mark, so
  // the rate covers the time since the previous call. With 1500 frames now, 1000 at the last call
  // and 10 s between, it says 50.0 frames/s. Two calls within one millisecond give 0 seconds,
  // which the test below keeps out of the division.
  const double seconds = double(m_sinceStatus.restart()) / 1000.0;
  const quint64 frames = m_frames - m_framesAtStatus;
  m_framesAtStatus = m_frames;
  // The numbers, not the rows' texts: the line keeps "." whatever the locale says.
  QStringList perAddress;
  for (const AddressStats& stats : m_monitor.stats()) {
    const std::string_view state = addressStateText(stats.state);
    perAddress << (stats.state == AddressState::Normal
                       ? QStringLiteral("%1 %2/s")
                             .arg(stats.address)
                             .arg(stats.answersPerSecond, 0, 'f', 1)
                       : QStringLiteral("%1 %2")
                             .arg(stats.address)
                             .arg(QString::fromUtf8(state.data(), qsizetype(state.size()))));
  }
  return QStringLiteral("status: %1 frames accepted, %2 frames/s, %3 reconnects; bus: %4")
             .arg(m_frames)
             .arg(seconds > 0 ? double(frames) / seconds : 0.0, 0, 'f', 1)
             .arg(m_reconnects)
             .arg(perAddress.join(QStringLiteral(", "))) +
         (m_publish.feed ? QStringLiteral(", ") + m_publish.feed->statusText() : QString());
}

void HeadlessBusRecorder::printStatus() { say(statusLine()); }

void HeadlessBusRecorder::say(const QString& line) {
  printText(stderr, QStringLiteral("varendal: %1\n").arg(line));
  emit printed(line);
}

}  // namespace varendal
