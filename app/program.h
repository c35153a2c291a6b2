#pragma once

#include <QString>
#include <memory>

#include "app_options.h"
#include "clock.h"
#include "main_window.h"
#include "plot_model.h"
#include "pty_bus.h"
#include "pty_sensor.h"
#include "publish_feed.h"
#include "qt_serial_port.h"
#include "record_clock.h"
#include "record_feed.h"
#include "record_writer.h"
#include "session.h"

namespace varendal {

// The program's parts as main wires them: the optional virtual sensor, the serial port on
// its device map, the session and the window. Needs a QApplication.
class BusMonitorWindow;
class PlotWindow;
class SensorSearchDialog;

class Program {
 public:
  ~Program();

  // Starts the virtual sensor when asked for; nullptr with the reason in error on failure.
  static std::unique_ptr<Program> create(const AppOptions& options, QString& error);

  MainWindow& window() { return m_window; }
  Session& session() { return m_session; }
  // The virtual sensor's (or bus's) device, empty without --simulate.
  QString simulatedDevice() const;
  // The measurement record of --record; nullptr without it.
  RecordFeed* recordFeed() { return m_recordFeed.get(); }
  // The MQTT feed of --mqtt; nullptr without it.
  PublishFeed* publishFeed() { return m_publish.feed.get(); }
  PlotModel& plotModel() { return m_plotModel; }
  // Opens the plot window, or raises it when it is open.
  PlotWindow& showPlot();
  // Opens the sensor search, or raises it.
  SensorSearchDialog& showSearch();
  // Opens the bus window "多传感器", or raises it; the selected sensor's frames go to the plot.
  BusMonitorWindow& showBus();

 private:
  Program(const AppOptions& options, std::unique_ptr<PtySensor> sensor,
          const QMap<int, QString>& portMap);
  void beginRecord(const AppOptions& options);
  void beginPublish(const PublishSettings& settings);

  // Declared first: the port closes before the sensor stops.
  std::unique_ptr<PtyBus> m_virtualBus;  // --simulate with --bus, instead of the sensor
  std::unique_ptr<PtySensor> m_sensor;
  QtSerialPort m_port;
  SystemClock m_clock;
  Session m_session;
  PlotModel m_plotModel;
  // With --record: ends after the window, so the end follows the port's close.
  SystemRecordClock m_recordClock;
  std::unique_ptr<RecordWriter> m_record;
  std::unique_ptr<RecordFeed> m_recordFeed;
  // With --mqtt, after the record feed, so that n is the row's number.
  PublishStart m_publish;
  // The session's failures on stderr; made before the window, whose start-up may fail.
  QMetaObject::Connection m_printing;
  MainWindow m_window;
  QMap<int, QString> m_portMap;
  std::unique_ptr<PlotWindow> m_plot;
  std::unique_ptr<SensorSearchDialog> m_search;
  std::unique_ptr<BusMonitorWindow> m_bus;
};

}  // namespace varendal
