#include "station_record.h"

namespace varendal {

StationRecord::StationRecord(RecordWriter& writer, const RecordClock& clock, QObject* parent)
    : QObject(parent), m_writer(writer), m_clock(clock), m_flushTimer(this) {
  m_flushTimer.setInterval(kFlushIntervalMs);
  connect(&m_flushTimer, &QTimer::timeout, this, [this] {
    if (writeStartIfPending()) note(m_writer.flushIfDue(m_clock.nowMs()), false);
  });
}

StationRecord::~StationRecord() {
  if (m_begun) finish();
}

void StationRecord::begin(const QString& what) {
  m_begun = true;
  m_what = what;
  m_startPending = true;
  writeStartIfPending();
  m_flushTimer.start();
}

bool StationRecord::writeStartIfPending() {
  if (!m_startPending) return true;
  const RecordStatus status = m_writer.writeEvent(RecordEvent::Start, m_what);
  if (status.written) m_startPending = false;
  note(status, false);
  return !m_startPending;
}

RecordStatus StationRecord::finish() {
  m_flushTimer.stop();
  // A record that never began has no end either.
  if (m_begun && writeStartIfPending()) writeEvent(RecordEvent::End);
  m_begun = false;
  return m_writer.close();
}

void StationRecord::take(const StationFrame& frame) {
  if (m_begun) writeStartIfPending();
  note(m_writer.writeRow(frame.frame.ms, frame.device, frame.frame.measurement, frame.n), true);
}

void StationRecord::writeEvent(RecordEvent kind, const QString& detail) {
  if (m_begun && kind != RecordEvent::Start) writeStartIfPending();
  note(m_writer.writeEvent(kind, detail), false);
}

void StationRecord::note(const RecordStatus& status, bool row) {
  // A row is counted by what happened to it: one written before a failed sync stands.
  if (row && status.written) ++m_rowsWritten;
  if (row && !status.written) {
    ++m_rowsFailed;
    ++m_rowsFailedTotal;
  }
  if (!status.ok) {
    if (m_failing) return;
    m_failing = true;
    emit failed(status.shortText, status.detail);
    return;
  }
  // The spell ends once the writer has told its lost rows in the events.
  if (!m_failing || m_writer.rowsLost() > 0) return;
  m_failing = false;
  const quint64 lost = m_rowsFailed;
  m_rowsFailed = 0;
  emit resumed(lost);
}

QString recordResumedText(quint64 rowsLost) {
  return QStringLiteral("the record is written again; %1 row(s) could not be written")
      .arg(rowsLost);
}

}  // namespace varendal
