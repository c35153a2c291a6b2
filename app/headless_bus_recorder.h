#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include "app_options.h"
#include "bus_monitor.h"
#include "bus_poll_timer.h"
#include "clock.h"
#include "headless_recorder.h"
#include "publish_feed.h"
#include "record_clock.h"
#include "record_feed.h"
#include "record_writer.h"

namespace varendal {

// The program without the window on a bus: polls the addresses of --bus on port 1 at the
// given baud, one after the other, and records every credited frame (the address column
// tells the sensors apart). A port that cannot be opened is tried again every openRetryMs;
// a device that vanishes is looked for again every kReconnectLookMs and polling resumes. The
// status line adds each address's answers a second, or "无应答".
class HeadlessBusRecorder : public QObject {
  Q_OBJECT

 public:
  static constexpr int kReconnectLookMs = 500;

  HeadlessBusRecorder(const AppOptions& options, const QMap<int, QString>& portMap,
                      HeadlessTiming timing = {});
  ~HeadlessBusRecorder() override;

  // The start event, then the first try to open the port.
  void start();
  // The end: polling stopped, the port released, the rows synced and the files closed.
  RecordStatus stop();

  BusMonitor& monitor() { return m_monitor; }
  RecordWriter& record() { return m_record; }
  quint64 reconnects() const { return m_reconnects; }
  // With --mqtt: the feed, or nullptr; publishError() when its queue could not be used.
  PublishFeed* publishFeed() { return m_publish.feed.get(); }
  const QString& publishError() const { return m_publish.error; }
  // The status line as it is printed now, without the program's name.
  QString statusLine();

 signals:
  // Every line printed on stderr, without the program's name and the line end.
  void printed(const QString& line);

 private:
  void startPublish(const PublishSettings& settings);
  void tryOpen();
  void onRunningChanged(bool running);
  void printStatus();
  void say(const QString& line);

  HeadlessTiming m_timing;
  QString m_baud;
  QString m_addresses;
  SystemClock m_clock;
  SystemRecordClock m_recordClock;
  RecordWriter m_record;
  RecordFeed m_feed;
  BusMonitor m_monitor;
  BusPollTimer m_driver;
  PublishStart m_publish;  // follows the monitor after the record feed: n is the row's number
  QTimer m_retryTimer;
  QTimer m_statusTimer;
  QElapsedTimer m_sinceStatus;
  quint64 m_frames = 0;
  quint64 m_framesAtStatus = 0;
  quint64 m_reconnects = 0;
  QString m_device;  // the one last opened, named by the events after it is gone
  bool m_lost = false;
  bool m_running = false;
  QString m_openFailure;  // the last reason printed, so a retry that fails alike is quiet
};

}  // namespace varendal
