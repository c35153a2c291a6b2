/*
 * Writes frames as rows, and port, command and log events as events, through one RecordWriter.
 * Frames come from the session's signal or through addFrame. Row, event and flush results go
 * through note, which reports a run of failures as one failed signal and later one resumed signal.
 * begin() writes the start event and starts the flush timer; finish() writes the end event and
 * closes the writer.
 */
#include "record_feed.h"

#include "record_csv.h"

namespace varendal {

RecordFeed::RecordFeed(RecordWriter& writer, const RecordClock& clock)
    : m_writer(writer), m_clock(clock), m_flushTimer(this) {
  m_flushTimer.setInterval(kFlushIntervalMs);
  // A failed flush can begin a failure spell but is not counted as a lost row. The timer stands
  // still until begin().
  connect(&m_flushTimer, &QTimer::timeout, this,
          [this] { note(m_writer.flushIfDue(m_clock.nowMs()), false); });
}

RecordFeed::RecordFeed(Session& session, RecordWriter& writer, const RecordClock& clock,
                       std::function<QString()> devicePath)
    : RecordFeed(writer, clock) {
  m_devicePath = std::move(devicePath);
  connect(&session, &Session::frameAccepted, this, &RecordFeed::onFrameAccepted);
  connect(&session.receiveCycle(), &ReceiveCycle::logFailed, this, &RecordFeed::onLogFailed);
  connect(&session, &Session::commandSent, this, [this](std::uint8_t code) {
    writeEvent(RecordEvent::Command, QString::fromStdString(commandDetail(code)));
  });
  connect(&session, &Session::portOpened, this, [this] { onPortEvent(RecordEvent::Opened); });
  connect(&session, &Session::portClosed, this, [this] { onPortEvent(RecordEvent::Closed); });
  connect(&session, &Session::portLost, this, [this] { onPortEvent(RecordEvent::Lost); });
  connect(&session, &Session::portReconnected, this,
          [this] { onPortEvent(RecordEvent::Reconnected); });
}

RecordFeed::~RecordFeed() {
  // An earlier finish() has cleared m_begun, so the end event is not written twice.
  if (m_begun) finish();
}

void RecordFeed::begin(const QString& what) {
  m_begun = true;
  writeEvent(RecordEvent::Start, what);
  m_flushTimer.start();
}

RecordStatus RecordFeed::finish() {
  // Stopped first, so no flush comes after the close. A second call writes no end event but still
  // closes the writer and returns its status.
  m_flushTimer.stop();
  if (m_begun) writeEvent(RecordEvent::End);
  m_begun = false;
  return m_writer.close();
}

void RecordFeed::onFrameAccepted(const AcceptedFrame& frame) {
  // A frame whose line reached the log ends the log's failure spell.
  if (!m_logFailedThisFrame) m_logFailing = false;
  m_logFailedThisFrame = false;
  note(m_writer.writeRow(frame.ms, m_device, frame.measurement), true);
}

void RecordFeed::addFrame(const QString& devicePath, const AcceptedFrame& frame) {
  note(m_writer.writeRow(frame.ms, devicePath, frame.measurement), true);
}

// Relies on a frame's log failure arriving before its frameAccepted. If frames 1 and 2 fail to
// log, one event is written at frame 1; frame 3 logs well and ends the spell, so a failure at
// frame 4 is written again.
void RecordFeed::onLogFailed(const LogStatus& failure) {
  m_logFailedThisFrame = true;
  if (m_logFailing) return;
  m_logFailing = true;
  const QString detail = failure.detail.isEmpty()
                             ? failure.shortText
                             : QStringLiteral("%1: %2").arg(failure.shortText, failure.detail);
  writeEvent(RecordEvent::LogFailed, detail);
}

void RecordFeed::onPortEvent(RecordEvent kind) {
  // The device is read when the port has just opened; rows and later events name it.
  if (kind == RecordEvent::Opened || kind == RecordEvent::Reconnected) m_device = m_devicePath();
  writeEvent(kind, m_device);
}

void RecordFeed::writeEvent(RecordEvent kind, const QString& detail) {
  note(m_writer.writeEvent(kind, detail), false);
}

void RecordFeed::note(const RecordStatus& status, bool row) {
  if (!status.ok) {
    // Counted before the early return, so rows lost later in the spell are included: three failed
    // rows give one failed signal and, at the end, resumed(3).
    if (row) ++m_rowsFailed;
    if (m_failing) return;
    m_failing = true;
    emit failed(status.shortText, status.detail);
    return;
  }
  // The spell ends once the writer has told its lost rows in the events.
  if (!m_failing || m_writer.rowsLost() > 0) return;
  m_failing = false;
  // The spell's state is cleared before the signal, so a slot that writes to the record again
  // starts from a fresh count.
  const quint64 lost = m_rowsFailed;
  m_rowsFailed = 0;
  emit resumed(lost);
}

QString recordResumedText(quint64 rowsLost) {
  return QStringLiteral("the record is written again; %1 row(s) could not be written")
      .arg(rowsLost);
}

}  // namespace varendal
