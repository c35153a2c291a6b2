#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include "measurement_pipeline.h"
#include "record_clock.h"
#include "record_writer.h"

namespace varendal {

// The record as a sink of the pipeline: a row for every measurement with the pipeline's n,
// the events the lines and alarms tell, and a sync each second. A failing record is told once
// per spell; the writer goes on by itself.
class StationRecord : public QObject, public MeasurementSink {
  Q_OBJECT

 public:
  static constexpr int kFlushIntervalMs = 1000;

  // The writer and the clock must outlive the record.
  StationRecord(RecordWriter& writer, const RecordClock& clock, QObject* parent = nullptr);
  ~StationRecord() override;

  // The start event (detail: what runs, with the run's id) and the sync timer. A start event
  // that cannot be written is tried again before each later write and on each tick, so a
  // record that opens late still begins with it.
  void begin(const QString& what);
  // The end event, then the files synced and closed; the close's failure, if any.
  RecordStatus finish();

  void take(const StationFrame& frame) override;
  void writeEvent(RecordEvent kind, const QString& detail = QString());

  RecordWriter& writer() { return m_writer; }
  bool failing() const { return m_failing; }
  bool startPending() const { return m_startPending; }
  quint64 rowsWritten() const { return m_rowsWritten; }
  quint64 rowsFailed() const { return m_rowsFailedTotal; }

 signals:
  // The first failure of a spell; detail holds the file and the system's words.
  void failed(const QString& text, const QString& detail);
  // Writing works again after a spell; rowsLost rows of it are missing from the record.
  void resumed(quint64 rowsLost);

 private:
  void note(const RecordStatus& status, bool row);
  // True once the start event stands in the record.
  bool writeStartIfPending();

  RecordWriter& m_writer;
  const RecordClock& m_clock;
  QTimer m_flushTimer;
  bool m_begun = false;
  bool m_startPending = false;
  QString m_what;
  bool m_failing = false;
  quint64 m_rowsFailed = 0;  // in the current spell
  quint64 m_rowsFailedTotal = 0;
  quint64 m_rowsWritten = 0;
};

// The line stderr gets when the record is written again after a spell of failures.
QString recordResumedText(quint64 rowsLost);

}  // namespace varendal
