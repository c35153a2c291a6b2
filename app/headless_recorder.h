#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <optional>

#include "app_options.h"
#include "clock.h"
#include "publish_feed.h"
#include "qt_serial_port.h"
#include "record_clock.h"
#include "record_feed.h"
#include "record_writer.h"
#include "session.h"

namespace varendal {

// How often the headless recorder prints its status and tries a port that would not open,
// and how it ticks while no byte comes; tests shorten them.
struct HeadlessTiming {
  static constexpr int kStatusIntervalMs = 60000;
  static constexpr int kOpenRetryMs = 2000;
  // Nobody watches a readout here: after a second without a byte the receive cycle looks
  // every 20 ms, and the first byte seen brings the 3 ms tick back.
  static constexpr int kIdleAfterMs = 1000;
  static constexpr int kIdleTickMs = 20;
  int statusIntervalMs = kStatusIntervalMs;
  int openRetryMs = kOpenRetryMs;
  int idleAfterMs = kIdleAfterMs;
  int idleTickMs = kIdleTickMs;
};

// The program without the window: opens port 1 at the given baud, asks the sensor for the
// given speed and continuous output, and records every frame the receive cycle accepts. A port
// that cannot be opened is tried again; a device that vanishes is reopened by the session's
// reconnect watch and the stream set up again. A status line goes to stderr now and then.
// Needs only a QCoreApplication: no widget, no log.
class HeadlessRecorder : public QObject {
  Q_OBJECT

 public:
  // portMap as the command line gave it (and --simulate completed it).
  HeadlessRecorder(const AppOptions& options, const QMap<int, QString>& portMap,
                   HeadlessTiming timing = {});
  ~HeadlessRecorder() override;

  // The start event, then the first try to open the port.
  void start();
  // The end: the port released, the last rows synced and the files closed. Returns the
  // close's failure, if any. Also done by the destructor.
  RecordStatus stop();

  Session& session() { return m_session; }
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
  void askForStream();
  void onReconnected();
  void printStatus();
  void say(const QString& line);

  std::optional<std::uint8_t> m_speedCode;
  HeadlessTiming m_timing;
  QtSerialPort m_port;
  SystemClock m_clock;
  Session m_session;
  SystemRecordClock m_recordClock;
  RecordWriter m_record;
  RecordFeed m_feed;
  PublishStart m_publish;  // after the record feed, so that n is the row's number
  QTimer m_retryTimer;
  QTimer m_statusTimer;
  QElapsedTimer m_sinceStatus;
  quint64 m_framesAtStatus = 0;
  quint64 m_reconnects = 0;
  bool m_streamAsked = false;
  bool m_running = false;
  QString m_openFailure;  // the last reason printed, so a retry that fails alike is quiet
};

}  // namespace varendal
