#include "program.h"

#include <QCheckBox>
#include <QTimer>
#include <cstdio>

#include "bus_monitor_window.h"
#include "device_identity.h"
#include "device_names.h"
#include "plot_window.h"
#include "port_text.h"
#include "record_csv.h"
#include "sensor_search_dialog.h"
#include "system_ports.h"
#include "system_text.h"
#include "virtual_sensor.h"

namespace varendal {

namespace {

void printFailure(const QString& text, const QString& detail) {
  const QString line = detail.isEmpty() ? text : QStringLiteral("%1: %2").arg(text, detail);
  printText(stderr, QStringLiteral("varendal: %1\n").arg(line));
}

// Every frame of the bus window goes into the record beside the main window's, the address
// column telling the sensors apart; its port's opening and closing are events.
void recordBus(BusMonitor& monitor, RecordFeed& feed) {
  QObject::connect(&monitor, &BusMonitor::frameCredited, &feed, &RecordFeed::addFrame);
  QObject::connect(&monitor, &BusMonitor::runningChanged, &feed,
                   [&monitor, &feed, device = QString()](bool running) mutable {
                     if (running) device = monitor.devicePath();
                     feed.writeEvent(running ? RecordEvent::Opened : RecordEvent::Closed, device);
                   });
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
  if (!program->m_publish.error.isEmpty()) {
    error = program->m_publish.error;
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
      // Failures the window shows go to stderr too, with the system's words (a missing
      // dialout membership, a log directory that cannot be made).
      m_printing(QObject::connect(&m_session, &Session::failureShown, &m_session, printFailure)),
      m_window(m_session, options.captionFile),
      m_portMap(portMap) {
  // The plot reads what the receive cycle produces and keeps it beyond its window.
  QObject::connect(&m_session, &Session::frameAccepted, &m_session,
                   [this](const AcceptedFrame& frame) { m_plotModel.addFrame(frame); });
  // The link figures follow the cycle's own counters, so blocks dropped while no frame
  // arrives (garbage at a wrong baud rate) show on the plot window's next refresh.
  m_plotModel.followCounters(m_session.receiveCycle().counters());
  QObject::connect(&m_session, &Session::commandSent, &m_session,
                   [this](std::uint8_t code) { m_plotModel.setRequestedSpeedCode(code); });
  QObject::connect(&m_window, &MainWindow::plotRequested, &m_window, [this] { showPlot(); });
  QObject::connect(&m_window, &MainWindow::searchRequested, &m_window, [this] { showSearch(); });
  if (!options.recordDirectory.isEmpty()) beginRecord(options);
  if (options.publish.enabled) beginPublish(options.publish);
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
  m_record = std::make_unique<RecordWriter>(options.recordDirectory, options.station, m_recordClock,
                                            options.recordMaxBytes);
  m_recordFeed = std::make_unique<RecordFeed>(m_session, *m_record, m_recordClock,
                                              [this] { return m_port.devicePath(); });
  // Once per spell on the status line and stderr; the record goes on by itself.
  QObject::connect(m_recordFeed.get(), &RecordFeed::failed, &m_session, &Session::reportFailure);
  QObject::connect(m_recordFeed.get(), &RecordFeed::resumed, m_recordFeed.get(),
                   [](quint64 lost) { printFailure(recordResumedText(lost), QString()); });
  m_recordFeed->begin(QStringLiteral("varendal %1").arg(QStringLiteral(VARENDAL_VERSION)));
}

void Program::beginPublish(const PublishSettings& settings) {
  m_publish = startPublishing(settings, m_session, m_record.get());
  if (!m_publish.notice.isEmpty()) printFailure(m_publish.notice, QString());
  if (!m_publish.publisher) return;
  QObject::connect(m_publish.publisher.get(), &MqttPublisher::errorOccurred,
                   m_publish.publisher.get(), [](const QString& text) { printFailure(text, {}); });
  // The alarms hold the port's relative zero as kept, also when the plot was never opened;
  // once it is, it tells each change itself.
  auto keptReference = [this] { m_publish.feed->useKeptReference(m_port.devicePath()); };
  keptReference();
  QObject::connect(&m_session, &Session::portViewChanged, m_publish.feed.get(), keptReference);
}

Program::~Program() {
  // Stopped on purpose, so the record tells the bus's port closed before its end.
  if (m_bus) m_bus->monitor().stop();
  // "offline" said by the program itself, not left to the broker's will.
  if (m_publish.publisher) m_publish.publisher->stop();
}

PlotWindow& Program::showPlot() {
  if (!m_plot) {
    m_plot = std::make_unique<PlotWindow>(m_plotModel);
    // The relative zero is kept per port: the plot follows the device in use.
    m_plot->setPort(m_port.devicePath());
    QObject::connect(&m_session, &Session::portViewChanged, m_plot.get(),
                     [this] { m_plot->setPort(m_port.devicePath()); });
    m_plot->autoReconnectBox()->setChecked(m_session.autoReconnect().enabled());
    QObject::connect(m_plot.get(), &PlotWindow::autoReconnectChanged, m_plot.get(),
                     [this](bool on) { m_session.autoReconnect().setEnabled(on); });
    if (PublishFeed* feed = m_publish.feed.get()) {
      QObject::connect(m_plot.get(), &PlotWindow::referenceChanged, feed,
                       [feed](bool set, double x, double y) {
                         feed->setReference(set ? std::optional(AxisPair{x, y}) : std::nullopt);
                       });
      auto show = [this, feed] { m_plot->setPublishState(feed->statusText(), feed->alarmText()); };
      QObject::connect(feed, &PublishFeed::changed, m_plot.get(), show);
      show();
    }
    if (m_recordFeed) {
      // The rows keep the sensor's own angles; the zero the operator saw them against is told.
      QObject::connect(m_plot.get(), &PlotWindow::referenceChanged, m_recordFeed.get(),
                       [this](bool set, double x, double y) {
                         m_recordFeed->writeEvent(RecordEvent::Reference,
                                                  referenceDetail(set, x, y));
                       });
    }
  }
  m_plot->show();
  m_plot->raise();
  m_plot->activateWindow();
  return *m_plot;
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
    QObject::connect(&m_bus->monitor(), &BusMonitor::frameForPlot, m_bus.get(),
                     [this](const AcceptedFrame& frame) { m_plotModel.addFrame(frame); });
    if (m_publish.feed) m_publish.feed->follow(m_bus->monitor());
    if (m_recordFeed) recordBus(m_bus->monitor(), *m_recordFeed);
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
