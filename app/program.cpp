#include "program.h"

#include <QCheckBox>
#include <QTimer>
#include <cstdio>

#include "broker_link.h"
#include "bus_monitor_window.h"
#include "device_identity.h"
#include "device_names.h"
#include "plot_window.h"
#include "port_text.h"
#include "publisher_broker_link.h"
#include "record_csv.h"
#include "sensor_key.h"
#include "sensor_search_dialog.h"
#include "station.h"
#include "station_alarms.h"
#include "station_config.h"
#include "station_record.h"
#include "status_server.h"
#include "stderr_text.h"
#include "system_ports.h"
#include "system_text.h"
#include "virtual_sensor.h"

namespace varendal {

namespace {

void printFailure(const QString& text, const QString& detail) {
  printText(stderr, QStringLiteral("varendal: %1\n").arg(windowFailureLine(text, detail)));
}

// A bus sensor's own figures as the plot's link box shows them; the line's bytes and
// blocks are the poller's, not one sensor's.
LinkCounters busSensorCounters(const BusMonitor& monitor, std::uint8_t address) {
  LinkCounters counters;
  for (const AddressStats& stats : monitor.stats()) {
    if (stats.address != address) continue;
    counters.framesAccepted = stats.framesAccepted;
    counters.checkFailures = stats.checkFailures;
  }
  return counters;
}

QString referenceDetail(bool set, double x, double y) {
  if (!set) return QStringLiteral("cleared");
  return QStringLiteral("set x=%1 y=%2")
      .arg(QString::number(x, 'g', 6), QString::number(y, 'g', 6));
}

}  // namespace

std::unique_ptr<Program> Program::create(const AppOptions& options, QString& error) {
  QMap<int, QString> portMap = options.portMap;
  std::unique_ptr<PtySensor> sensor;
  std::unique_ptr<PtyBus> bus;
  if (options.simulate && !options.busAddresses.empty()) {
    bus = startVirtualBus(portMap, options.busAddresses, std::uint32_t(options.baud.value_or(9600)),
                          error);
    if (!bus) return nullptr;
  } else if (options.simulate) {
    sensor = startVirtualSensor(portMap, error);
    if (!sensor) return nullptr;
  }
  std::unique_ptr<Program> program(new Program(options, std::move(sensor), portMap));
  if (!program->m_createError.isEmpty()) {
    error = program->m_createError;
    return nullptr;
  }
  // The bus window starts polling once the event loop runs.
  program->m_virtualBus = std::move(bus);
  return program;
}

Program::Program(const AppOptions& options, std::unique_ptr<PtySensor> sensor,
                 const QMap<int, QString>& portMap)
    : m_sensor(std::move(sensor)),
      m_port(portMap),
      m_session(m_port, options.logDirectory, m_clock),
      m_pipeline(newRunId()),
      m_sinks(m_pipeline),
      m_plotFeed(m_plotModel, kWindowLine),
      m_sessionSource(
          m_pipeline.addLine(LineNaming{QStringLiteral("window"), QString(), {}}), m_session,
          [this] { return m_port.devicePath(); }, m_pipeline),
      // Failures the window shows go to stderr too, with the system's words (a missing
      // dialout membership, a log directory that cannot be made).
      m_printing(QObject::connect(&m_session, &Session::failureShown, &m_session, printFailure)),
      m_window(m_session, options.captionFile),
      m_portMap(portMap),
      m_busWaitMs(options.busWaitMs) {
  // One name for the topics, the record, the page and the metrics.
  m_station = options.station.isEmpty() ? defaultStationName() : options.station;
  // The bus window's sensors are "bus-<address>", so they never share a topic with the main
  // window's sensor at the same address.
  m_pipeline.addLine(LineNaming{QStringLiteral("bus"), QStringLiteral("bus-"), {}});
  m_pipeline.addObserver(&m_plotFeed);
  // stderr told the loss (a failure the window shows); the way back is told there too.
  QObject::connect(&m_session, &Session::portReconnected, &m_session,
                   [this] { printFailure(QStringLiteral("串口已重连"), m_port.devicePath()); });
  m_plotFeed.onSensorSeen([this](const PlotFeed::Sensor&) { followZero(); });
  followCounters();
  QObject::connect(&m_session, &Session::commandSent, &m_session,
                   [this](std::uint8_t code) { m_plotModel.setRequestedSpeedCode(code); });
  QObject::connect(&m_window, &MainWindow::plotRequested, &m_window, [this] { showPlot(); });
  QObject::connect(&m_window, &MainWindow::searchRequested, &m_window, [this] { showSearch(); });
  QObject::connect(&m_sinks, &StationSinks::said, &m_sinks, [](const QString& line) {
    printText(stderr, QStringLiteral("varendal: %1\n").arg(line));
  });
  if (options.publish.enabled) {
    PublisherOptions publisher = options.publish.publisher;
    if (publisher.station.isEmpty()) publisher.station = m_station;
    if (auto failed = m_sinks.startBroker(publisher, makePublisherBrokerLink)) {
      m_createError = *failed;
      return;
    }
  }
  if (!options.recordDirectory.isEmpty()) beginRecord(options);
  m_sinks.startAlarms({options.publish.thresholds, options.publish.thresholds});
  m_sinks.setZeroKey([](const QString& device, std::uint8_t address) {
    return lastingSensorKey(device, address).value_or(QString());
  });
  m_sinks.attach(m_sessionSource);
  if (!options.httpListen.isEmpty()) {
    // The page shows the sensors known now: the main window's and those of --bus. The bus
    // window's source is made with the window, so its line is declared here.
    m_pipeline.declare(kWindowLine, m_session.deviceAddress());
    for (const std::uint8_t address : options.busAddresses) m_pipeline.declare(kBusLine, address);
    m_status = std::make_unique<StatusFeed>(m_station, m_pipeline, m_sinks,
                                            std::vector<StationLine*>{&m_sessionSource},
                                            StatusServer::linked());
    if (auto failed = m_status->start(options.httpListen)) {
      m_createError = *failed;
      return;
    }
    printText(stderr,
              QStringLiteral("varendal: status page and metrics on %1\n").arg(m_status->url()));
  }
  if (!options.busAddresses.empty() && !options.headless) {
    // Once the event loop runs, so the bus window comes up after the main window.
    const QList<quint8> addresses(options.busAddresses.begin(), options.busAddresses.end());
    const QString baud = QString::number(options.baud.value_or(9600));
    QTimer::singleShot(0, &m_window, [this, addresses, baud] {
      showBus().startWith(QStringLiteral("1"), baud, addresses);
    });
  }
}

void Program::beginRecord(const AppOptions& options) {
  const auto failed =
      m_sinks.startRecord(options.recordDirectory, m_station, options.recordMaxBytes,
                          QStringLiteral("varendal %1 run %2")
                              .arg(QStringLiteral(VARENDAL_VERSION))
                              .arg(m_pipeline.run()),
                          false, options.recordRetention);
  // The window goes on and says so on its status line, and through it on stderr.
  if (failed) m_session.reportFailure(QStringLiteral("记录写入失败"), *failed);
  if (StationRecord* record = m_sinks.record()) {
    // Once per spell on the status line; the record goes on by itself.
    QObject::connect(record, &StationRecord::failed, &m_session, &Session::reportFailure);
  }
}

Program::~Program() {
  // Stopped on purpose, so the record tells the bus's port closed before its end.
  if (m_bus) m_bus->monitor().stop();
}

void Program::followCounters() {
  const auto& followed = m_plotFeed.followed();
  if (followed && m_bus) {
    const std::uint8_t address = followed->second;
    m_plotModel.followCounters(
        [this, address] { return busSensorCounters(m_bus->monitor(), address); });
  } else {
    // The cycle's own counters, so blocks dropped while no frame arrives (garbage at a wrong
    // baud rate) show on the plot window's next refresh.
    m_plotModel.followCounters(m_session.receiveCycle().counters());
  }
}

void Program::showPlotTitle() {
  if (!m_plot) return;
  const auto& followed = m_plotFeed.followed();
  m_plot->setWindowTitle(followed
                             ? QStringLiteral("曲线图 — 多传感器 地址 %1").arg(followed->second)
                             : QStringLiteral("曲线图"));
}

void Program::showPublishState() {
  if (!m_plot) return;
  const BrokerLink* broker = m_sinks.broker();
  if (!broker) return;
  const BrokerState state = broker->state();
  QString text = QStringLiteral("mqtt %1, %2 queued, %3 dropped")
                     .arg(state.connected ? QStringLiteral("已连接") : QStringLiteral("未连接"))
                     .arg(state.queued)
                     .arg(state.dropped);
  if (!state.connected && !state.lastError.isEmpty())
    text += QStringLiteral("\n") + state.lastError;
  m_plot->setPublishState(text, m_sinks.alarms() ? m_sinks.alarms()->windowText() : QString());
}

PlotWindow& Program::showPlot() {
  if (!m_plot) {
    m_plot = std::make_unique<PlotWindow>(m_plotModel);
    // The relative zero is kept per sensor: the plot follows the one whose frames it shows.
    followZero();
    QObject::connect(&m_session, &Session::portViewChanged, m_plot.get(), [this] { followZero(); });
    m_plot->autoReconnectBox()->setChecked(m_session.autoReconnect().enabled());
    QObject::connect(m_plot.get(), &PlotWindow::autoReconnectChanged, m_plot.get(),
                     [this](bool on) { m_session.autoReconnect().setEnabled(on); });
    QObject::connect(m_plot.get(), &PlotWindow::referenceChanged, m_plot.get(),
                     [this](bool set, double x, double y) {
                       // The alarms hold the zero the operator sees, on the sensor followed.
                       if (StationAlarms* alarms = m_sinks.alarms()) {
                         alarms->setReference(m_plotFeed.followedLine(),
                                              set ? std::optional(AxisPair{x, y}) : std::nullopt);
                       }
                       // The rows keep the sensor's own angles; the zero is told.
                       if (StationRecord* record = m_sinks.record())
                         record->writeEvent(RecordEvent::Reference, referenceDetail(set, x, y));
                     });
    if (m_sinks.broker()) {
      auto* watch = new QTimer(m_plot.get());
      watch->setInterval(250);
      QObject::connect(watch, &QTimer::timeout, m_plot.get(), [this] { showPublishState(); });
      watch->start();
      showPublishState();
    }
  }
  showPlotTitle();
  m_plot->show();
  m_plot->raise();
  m_plot->activateWindow();
  return *m_plot;
}

void Program::followZero() {
  if (!m_plot) return;
  // Before its first frame a sensor is the one at its port and address.
  const auto& followed = m_plotFeed.followed();
  const PlotFeed::Sensor sensor = m_plotFeed.sensorSeen().value_or(
      followed && m_bus ? PlotFeed::Sensor{m_bus->monitor().devicePath(), followed->second}
                        : PlotFeed::Sensor{m_port.devicePath(), m_session.deviceAddress()});
  if (sensor.first.isEmpty()) return;
  const std::optional<QString> key = lastingSensorKey(sensor.first, sensor.second);
  m_plot->setZeroKey(key.value_or(QString()), QStringLiteral("%1 无固定标识").arg(sensor.first));
  m_plot->dropPathZero(sensor.first);
}

SensorSearchDialog& Program::showSearch() {
  if (!m_search) {
    // The search never touches the port the window has open, under whatever name.
    auto inUse = [this](const QString& devicePath) {
      return m_port.isOpen() && sameDevice(m_port.devicePath(), devicePath);
    };
    auto makePort = [this] { return std::make_unique<QtSerialPort>(m_portMap); };
    // A USB adapter goes by its /dev/serial/by-id name, which stays across a replug.
    auto stableName = [](const QString& devicePath) { return byIdName(devicePath); };
    m_search = std::make_unique<SensorSearchDialog>(
        portCandidates(systemSerialPorts(), m_portMap, sameDevice, stableName), makePort, inUse,
        &m_window);
    QObject::connect(m_search.get(), &SensorSearchDialog::useFound, &m_window,
                     &MainWindow::useFoundSensor);
    QObject::connect(m_search.get(), &SensorSearchDialog::monitorFound, &m_window,
                     [this](const QString& port, const QString& baud, const QList<quint8>& found) {
                       showBus().startWith(port, baud, found);
                     });
  }
  m_search->show();
  m_search->raise();
  m_search->activateWindow();
  return *m_search;
}

BusMonitorWindow& Program::showBus() {
  if (!m_bus) {
    QStringList ports;
    for (const PortCandidate& port : portCandidates(systemSerialPorts(), m_portMap, sameDevice))
      ports << port.portText;
    // A port of its own, taken exclusively: the main window's port is never polled.
    auto makePort = [this] { return std::make_unique<QtSerialPort>(m_portMap); };
    auto nameDevice = [this](const QString& portText) {
      QtSerialPort named(m_portMap);
      return selectPortByText(named, portText) ? named.devicePath() : portText;
    };
    m_bus = std::make_unique<BusMonitorWindow>(ports, makePort, m_clock, nameDevice);
    if (m_busWaitMs) m_bus->monitor().setBusWaitMs(*m_busWaitMs);
    m_busSource = std::make_unique<MonitorSource>(kBusLine, QStringLiteral("bus"), m_bus->monitor(),
                                                  m_pipeline);
    m_sinks.attach(*m_busSource);
    if (m_status) m_status->addLine(m_busSource.get());
    // The plot follows the selected row's sensor, else the main window's: never both.
    QObject::connect(&m_bus->monitor(), &BusMonitor::selectedChanged, m_bus.get(),
                     [this](std::optional<std::uint8_t> address) {
                       if (address)
                         m_plotFeed.follow(std::pair{kBusLine, *address});
                       else
                         m_plotFeed.follow(std::nullopt);
                       followCounters();
                       showPlotTitle();
                       followZero();
                     });
  }
  m_bus->show();
  m_bus->raise();
  m_bus->activateWindow();
  return *m_bus;
}

QString Program::simulatedDevice() const {
  if (m_virtualBus) return QString::fromStdString(m_virtualBus->devicePath());
  return m_sensor ? QString::fromStdString(m_sensor->devicePath()) : QString();
}

}  // namespace varendal
