/*
 * Runs one sensor on port 1 without a window, on a Session that has no measurement log. The
 * session reads the port and its signals feed the record, while this class opens the port, asks
 * for continuous output and prints what happens. The retry timer serves only an open that failed;
 * once the port has been open, the session's own watch brings a lost device back and onReconnected
 * completes the stream request. stop() ends the session first and closes the record after it.
 */
#include "headless_recorder.h"

#include <cstdio>

#include "command_frames.h"
#include "headless_texts.h"
#include "system_text.h"

namespace varendal {

HeadlessRecorder::HeadlessRecorder(const AppOptions& options, const QMap<int, QString>& portMap,
                                   HeadlessTiming timing)
    : m_timing(timing),
      m_port(portMap),
      m_session(m_port, m_clock),
      m_record(options.recordDirectory, options.station, m_recordClock, options.recordMaxBytes),
      m_feed(m_session, m_record, m_recordClock, [this] { return m_port.devicePath(); }),
      m_retryTimer(this),
      m_statusTimer(this) {
  // Relies on the speed codes being consecutive from kSpeed1: speed 3 gives kSpeed1 + 2. Without
  // --speed the code stays empty and no speed command is sent.
  if (options.speed) m_speedCode = std::uint8_t(code::kSpeed1 + *options.speed - 1);
  m_session.setDeviceAddress(options.address);
  m_session.setIdleTicks(m_timing.idleAfterMs, m_timing.idleTickMs);
  m_session.applyBaud(QString::number(options.baud.value_or(kHeadlessDefaultBaud)));

  m_retryTimer.setSingleShot(true);
  m_retryTimer.setInterval(m_timing.openRetryMs);
  connect(&m_retryTimer, &QTimer::timeout, this, &HeadlessRecorder::tryOpen);
  m_statusTimer.setInterval(m_timing.statusIntervalMs);
  connect(&m_statusTimer, &QTimer::timeout, this, &HeadlessRecorder::printStatus);

  // Set from the session's signal, not where the command is asked for; onReconnected reads it to
  // tell whether the session will repeat the request itself.
  connect(&m_session, &Session::commandSent, this, [this](std::uint8_t code) {
    if (code == code::kContinuousOutput) m_streamAsked = true;
  });
  connect(&m_session, &Session::portLost, this, [this] {
    say(QStringLiteral("串口已断开: %1; waiting for it to come back").arg(m_feed.device()));
  });
  connect(&m_session, &Session::portReconnected, this, &HeadlessRecorder::onReconnected);
  connect(&m_feed, &RecordFeed::failed, this, [this](const QString& text, const QString& detail) {
    say(failureLine(text, detail) + QStringLiteral("; the record goes on when it can"));
  });
  connect(&m_feed, &RecordFeed::resumed, this,
          [this](quint64 lost) { say(recordResumedText(lost)); });
  if (options.publish.enabled) startPublish(options.publish);
}

void HeadlessRecorder::startPublish(const PublishSettings& settings) {
  m_publish = startPublishing(settings, m_session, &m_record);
  if (!m_publish.notice.isEmpty()) say(m_publish.notice);
  if (!m_publish.publisher) return;
  sayBrokerLines(m_publish, this, [this](const QString& line) { say(line); });
}

HeadlessRecorder::~HeadlessRecorder() { stop(); }

void HeadlessRecorder::start() {
  if (m_running) return;
  m_running = true;
  m_feed.begin(QStringLiteral("varendal %1 headless").arg(QStringLiteral(VARENDAL_VERSION)));
  m_sinceStatus.start();
  m_statusTimer.start();
  tryOpen();
}

RecordStatus HeadlessRecorder::stop() {
  if (!m_running) return {};
  m_running = false;
  m_retryTimer.stop();
  m_statusTimer.stop();
  // Comes before finish() so that the portClosed signal still finds the record open, and before
  // the status line so that its counts are final.
  m_session.end();
  say(statusLine());
  const RecordStatus closed = m_feed.finish();
  if (!closed.ok) say(failureLine(closed.shortText, closed.detail));
  if (m_publish.publisher) m_publish.publisher->stop();
  return closed;
}

void HeadlessRecorder::tryOpen() {
  // The toggle opens only when it offers "打开串口"; after a failed click it offers the close.
  m_session.onPortNumberEdited();
  m_session.openToggle(kHeadlessPort);
  // openToggle returns nothing, so the port itself tells whether the open worked; the reason for a
  // failure is read from the port view below.
  if (m_port.isOpen()) {
    m_openFailure.clear();
    // The relative zero the window keeps for this port holds for the alarms here too.
    if (m_publish.feed) m_publish.feed->useKeptReference(m_port.devicePath());
    say(QStringLiteral("recording %1 into %2").arg(m_feed.device(), m_record.directory()));
    askForStream();
    return;
  }
  const PortControlView& view = m_session.portControl().view();
  const QString failure = failureLine(view.errorText, view.errorDetail);
  // Said once: a service may well start before its adapter is plugged in.
  if (failure != m_openFailure) {
    m_openFailure = failure;
    say(QStringLiteral("%1; trying again every %2 s")
            .arg(failure)
            .arg(m_timing.openRetryMs / 1000.0, 0, 'g', 3));
  }
  m_retryTimer.start();
}

// The speed goes out before continuous output, so the stream is asked for with the speed already
// requested.
void HeadlessRecorder::askForStream() {
  CommandPanel& commands = m_session.commandPanel();
  if (m_speedCode) commands.sendCommand(*m_speedCode, true);
  commands.sendCommand(code::kContinuousOutput, true);
}

void HeadlessRecorder::onReconnected() {
  ++m_reconnects;
  say(QStringLiteral("串口已重连: %1").arg(m_feed.device()));
  // The session asks for continuous output again right after this, when it went out before;
  // the speed goes first, as a replugged sensor may have forgotten it.
  if (m_speedCode) m_session.commandPanel().sendCommand(*m_speedCode, true);
  // When continuous output never went out, the session has nothing to repeat, so the request is
  // made here. In the other case a request here would double the session's own.
  if (!m_streamAsked) m_session.commandPanel().sendCommand(code::kContinuousOutput, true);
}

QString HeadlessRecorder::statusLine() {
  const LinkCounters& counters = m_session.receiveCycle().counters();
  const double seconds = double(m_sinceStatus.restart()) / 1000.0;
  const quint64 frames = counters.framesAccepted - m_framesAtStatus;
  m_framesAtStatus = counters.framesAccepted;
  return QStringLiteral(
             "status: %1 frames accepted, %2 frames/s, %3 blocks dropped (%4 bytes), "
             "%5 reconnects")
             .arg(counters.framesAccepted)
             .arg(seconds > 0 ? double(frames) / seconds : 0.0, 0, 'f', 1)
             .arg(counters.blocksDropped)
             .arg(counters.bytesDropped)
             .arg(m_reconnects) +
         (m_publish.feed ? QStringLiteral(", ") + m_publish.feed->statusText() : QString());
}

void HeadlessRecorder::printStatus() { say(statusLine()); }

void HeadlessRecorder::say(const QString& line) {
  printText(stderr, QStringLiteral("varendal: %1\n").arg(line));
  emit printed(line);
}

}  // namespace varendal
