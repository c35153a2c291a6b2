#include "headless_run.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <memory>

#include "listen_address.h"
#include "port_text.h"
#include "publisher_broker_link.h"
#include "qt_serial_port.h"
#include "station.h"
#include "station_options.h"
#include "stop_signals.h"
#include "system_text.h"
#include "virtual_sensor.h"

namespace varendal {

namespace {

void print(const QString& line) { printText(stderr, QStringLiteral("varendal: %1\n").arg(line)); }

}  // namespace

int runHeadless(int& argc, char** argv, const AppOptions& options) {
  // A reader of stderr that went away (a logger that exited) must not end the station: the
  // record goes on, and a failing stderr is only a lost line.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  StopSignals stop;
  if (!stop.error().isEmpty()) {
    print(QStringLiteral("stop signals end the program at once: %1").arg(stop.error()));
  }
  StationConfig config;
  if (!options.configFile.isEmpty()) {
    StationConfigLoad load = loadStationFile(options.configFile);
    if (!load.config) {
      print(load.error);
      return 2;
    }
    config = std::move(*load.config);
  } else {
    config = stationOfOptions(options);
  }
  if (const auto why = checkStationConfig(config)) {
    print(*why);
    return 2;
  }
  if (!config.httpListen.isEmpty()) {
    if (const ListenAddressParse listen = parseListenAddress(config.httpListen); !listen.address) {
      print(QStringLiteral("--http: %1").arg(listen.error));
      return 2;
    }
  }

  QMap<int, QString> portMap = options.portMap;
  // Declared first: the ports close before the sensor stops.
  std::unique_ptr<PtySensor> sensor;
  std::unique_ptr<PtyBus> bus;
  if (options.simulate && config.lines.size() == 1 &&
      config.lines.front().kind == LineConfig::Kind::Bus) {
    QString error;
    bus = startVirtualBus(portMap, config.lines.front().bus,
                          std::uint32_t(config.lines.front().baud), error);
    if (!bus) {
      print(error);
      return 1;
    }
    print(QStringLiteral("virtual bus on %1").arg(QString::fromStdString(bus->devicePath())));
  } else if (options.simulate) {
    QString error;
    sensor = startVirtualSensor(portMap, error);
    if (!sensor) {
      print(error);
      return 1;
    }
    print(QStringLiteral("virtual sensor on %1").arg(QString::fromStdString(sensor->devicePath())));
  }

  auto makePort = [portMap]() -> std::unique_ptr<SerialPort> {
    return std::make_unique<QtSerialPort>(portMap);
  };
  auto nameDevice = [portMap](const QString& portText) {
    QtSerialPort named(portMap);
    return selectPortByText(named, portText) ? named.devicePath() : portText;
  };
  Station station(std::move(config), makePort, nameDevice, makePublisherBrokerLink);
  QObject::connect(&station, &Station::printed, &station, print);
  if (const auto failed = station.start()) {
    print(*failed);
    return 1;
  }
  QObject::connect(&stop, &StopSignals::stopRequested, &app, &QCoreApplication::quit);
  QObject::connect(&station, &Station::refused, &app, [&app](const QString& why) {
    print(why);
    app.exit(1);
  });
  const int code = app.exec();
  station.stop();
  return code;
}

}  // namespace varendal
