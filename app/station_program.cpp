#include "station_program.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <memory>

#include "journal_output.h"
#include "port_text.h"
#include "qt_serial_port.h"
#include "sensor_key.h"
#include "service_notifier.h"
#include "station.h"
#include "station_command_line.h"
#include "station_modules.h"
#include "stop_signals.h"
#include "system_text.h"
#include "virtual_sensor.h"

namespace varendal {

namespace {

StationOutput& output() {
  static StationOutput decided;
  return decided;
}

// What ends the start is an error; the rest before the station runs tells what it does.
void print(const QString& line, Said level = Said::Error) { output().print(line, {level}); }

// Reads the description again and hands it to the running station.
void reload(Station& station, const StationRun& run) {
  if (run.configFile.isEmpty()) {
    print(QStringLiteral("SIGHUP: no station file to read again (--config); nothing changed"),
          Said::Warning);
    return;
  }
  StationConfigLoad load = describeStation(run);
  if (!load.config) {
    station.refuseReload(load.error);
    return;
  }
  station.reload(std::move(*load.config));
}

}  // namespace

int runStationProgram(int argc, char** argv) {
  // A reader of stderr that went away (a logger that exited) must not end the station: the
  // record goes on, and a failing stderr is only a lost line.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  const StationCommandLine line = parseStationCommandLine(app.arguments());
  if (!line.run) {
    if (line.exitCode != 0 && output().toJournal()) {
      // A bad description in the journal at err, so `journalctl -p err` shows why the start
      // failed.
      QString why = line.output.trimmed();
      if (why.startsWith(QLatin1String("varendal: "))) why.remove(0, 10);
      print(why);
    } else {
      printText(line.exitCode == 0 ? stdout : stderr, line.output);
    }
    return line.exitCode;
  }
  const StationRun& run = *line.run;
  StopSignals stopSignals;
  if (!stopSignals.error().isEmpty())
    print(QStringLiteral("stop signals end the program at once: %1").arg(stopSignals.error()),
          Said::Warning);

  StationConfig config = run.config;
  // Before anything starts: a run that cannot have what its description asks for does not
  // start, and does not come back by itself either (2, as for a bad description).
  StationModules modules = loadStationModules(config.publish, !config.httpListen.isEmpty());
  if (!modules.error.isEmpty()) {
    print(modules.error);
    return 2;
  }
  QMap<int, QString> portMap = run.portMap;
  // Declared first: the ports close before the sensor stops.
  std::unique_ptr<PtySensor> sensor;
  std::unique_ptr<PtyBus> bus;
  if (run.simulate) {
    QString error;
    const LineConfig& first = config.lines.front();
    if (config.lines.size() == 1 && first.kind == LineConfig::Kind::Bus) {
      bus = startVirtualBus(portMap, first.bus, std::uint32_t(first.baud), error);
      if (bus)
        print(QStringLiteral("virtual bus on %1").arg(QString::fromStdString(bus->devicePath())),
              Said::Notice);
    } else {
      sensor = startVirtualSensor(portMap, error);
      if (sensor)
        print(QStringLiteral("virtual sensor on %1")
                  .arg(QString::fromStdString(sensor->devicePath())),
              Said::Notice);
    }
    if (!bus && !sensor) {
      print(error);
      return 1;
    }
  }

  auto makePort = [portMap]() -> std::unique_ptr<SerialPort> {
    return std::make_unique<QtSerialPort>(portMap);
  };
  auto nameDevice = [portMap](const QString& portText) {
    QtSerialPort named(portMap);
    return selectPortByText(named, portText) ? named.devicePath() : portText;
  };
  Station station(std::move(config), makePort, nameDevice, std::move(modules.broker), {},
                  std::move(modules.page));
  output().setStation(station.config().name);
  // Made on this thread, the one whose event loop polls the ports: it feeds the watchdog.
  ServiceNotifier service;
  QObject::connect(&station, &Station::printed, &station,
                   [&service](const QString& text, const SaidAbout& about) {
                     output().print(text, about);
                     if (about.level == Said::Info) service.status(text);
                   });
  station.sinks().setZeroKey([](const QString& device, std::uint8_t address) {
    return lastingSensorKey(device, address).value_or(QString());
  });
  if (const auto failed = station.start()) {
    print(*failed);
    return 1;
  }
  service.ready(station.lineCount() == 1
                    ? QStringLiteral("running, 1 line")
                    : QStringLiteral("running, %1 lines").arg(station.lineCount()));
  QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [&](int number) {
    if (number == SIGHUP)
      reload(station, run);
    else
      app.quit();
  });
  QObject::connect(&station, &Station::refused, &app, [&app](const QString& why) {
    print(why);
    app.exit(1);
  });
  const int code = app.exec();
  service.stopping();
  station.stop();
  return code;
}

}  // namespace varendal
