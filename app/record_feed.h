#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "record_clock.h"
#include "record_writer.h"
#include "session.h"

namespace varendal {

// Feeds the measurement record from a session, as the window and the headless recorder both
// wire it: a row for every accepted frame, an event for the port's life, every command sent
// and the log's failures, and a sync each second. A failing record is told once per spell.
class RecordFeed : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFlushIntervalMs = 1000;

  // devicePath names the device of the port as it is open. The session, the writer, the clock
  // and the port behind devicePath must outlive the feed.
  RecordFeed(Session& session, RecordWriter& writer, const RecordClock& clock,
             std::function<QString()> devicePath);
  // Without a session: rows and events come only through addFrame and writeEvent.
  RecordFeed(RecordWriter& writer, const RecordClock& clock);
  // Ends the record as finish() does, if it was begun and not finished.
  ~RecordFeed() override;

  // The start event (detail: what runs) and the sync timer.
  void begin(const QString& what);
  // The end event, then the files synced and closed; the close's failure, if any.
  RecordStatus finish();

  // A row for a frame read elsewhere (the bus window's port), named by its device.
  void addFrame(const QString& devicePath, const AcceptedFrame& frame);
  void writeEvent(RecordEvent kind, const QString& detail = QString());

  RecordWriter& writer() { return m_writer; }
  // The device the rows name: the one the port last opened.
  QString device() const { return m_device; }
  bool failing() const { return m_failing; }

 signals:
  // The first failure of a spell; detail holds the file and the system's words.
  void failed(const QString& text, const QString& detail);
  // Writing works again after a spell; rowsLost rows of it are missing from the record.
  void resumed(quint64 rowsLost);

 private:
  void onFrameAccepted(const AcceptedFrame& frame);
  void onLogFailed(const LogStatus& failure);
  void onPortEvent(RecordEvent kind);
  void note(const RecordStatus& status, bool row);

  RecordWriter& m_writer;
  const RecordClock& m_clock;
  std::function<QString()> m_devicePath;
  QString m_device;
  QTimer m_flushTimer;
  bool m_begun = false;
  bool m_failing = false;
  quint64 m_rowsFailed = 0;  // in the current spell
  // The log fails line by line; its event is written once until a line works again.
  bool m_logFailing = false;
  bool m_logFailedThisFrame = false;
};

// The line stderr gets when the record is written again after a spell of failures.
QString recordResumedText(quint64 rowsLost);

}  // namespace varendal
