#pragma once

#include <QString>
#include <memory>

#include "app_options.h"
#include "clock.h"
#include "main_window.h"
#include "measurement_pipeline.h"
#include "monitor_source.h"
#include "plot_feed.h"
#include "plot_model.h"
#include "pty_bus.h"
#include "pty_sensor.h"
#include "qt_serial_port.h"
#include "session.h"
#include "session_source.h"
#include "station_sinks.h"
#include "status_feed.h"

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
  // The one path of every measurement: the main window's (line 0) and the bus window's
  // (line 1), numbered once and handed to the record, the broker, the alarms and the plot.
  MeasurementPipeline& pipeline() { return m_pipeline; }
  StationSinks& sinks() { return m_sinks; }
  PlotModel& plotModel() { return m_plotModel; }
  PlotFeed& plotFeed() { return m_plotFeed; }
  // The station's name on the topics, in the record, on the page and in the metrics.
  const QString& station() const { return m_station; }
  // "http://127.0.0.1:8080/" with --http, else empty.
  QString statusUrl() const { return m_status ? m_status->url() : QString(); }
  static constexpr int kWindowLine = 0;
  static constexpr int kBusLine = 1;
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
  // The broker's state as the plot window's link box shows it.
  void showPublishState();
  // "曲线图", or with the bus sensor it follows.
  void showPlotTitle();
  // The plot's relative zero: the one kept for the sensor it shows.
  void followZero();
  // The plot's link box reads the figures of the sensor the plot follows.
  void followCounters();

  // Declared first: the port closes before the sensor stops.
  std::unique_ptr<PtyBus> m_virtualBus;  // --simulate with --bus, instead of the sensor
  std::unique_ptr<PtySensor> m_sensor;
  QtSerialPort m_port;
  SystemClock m_clock;
  Session m_session;
  PlotModel m_plotModel;
  // Ends after the window, so the record's end follows the port's close.
  MeasurementPipeline m_pipeline;
  StationSinks m_sinks;
  PlotFeed m_plotFeed;
  SessionSource m_sessionSource;
  std::unique_ptr<MonitorSource> m_busSource;
  std::unique_ptr<StatusFeed> m_status;
  QString m_createError;
  QString m_station;
  // The session's failures on stderr; made before the window, whose start-up may fail.
  QMetaObject::Connection m_printing;
  MainWindow m_window;
  QMap<int, QString> m_portMap;
  std::optional<int> m_busWaitMs;
  std::unique_ptr<PlotWindow> m_plot;
  std::unique_ptr<SensorSearchDialog> m_search;
  std::unique_ptr<BusMonitorWindow> m_bus;
};

}  // namespace varendal
