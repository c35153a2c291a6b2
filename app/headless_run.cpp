#include "headless_run.h"

#include <QCoreApplication>
#include <cstdio>
#include <memory>

#include "headless_bus_recorder.h"
#include "headless_recorder.h"
#include "stop_signals.h"
#include "system_text.h"
#include "virtual_sensor.h"

namespace varendal {

namespace {

void print(const QString& line) { printText(stderr, QStringLiteral("varendal: %1\n").arg(line)); }

// Either recorder, from its start to the end the event loop is left at.
template <typename Recorder>
int runRecorder(QCoreApplication& app, const AppOptions& options,
                const QMap<int, QString>& portMap) {
  Recorder recorder(options, portMap);
  if (!recorder.publishError().isEmpty()) {
    print(recorder.publishError());
    return 1;
  }
  recorder.start();
  app.exec();
  // The rows are synced and the files closed whatever the close says; it was printed.
  recorder.stop();
  return 0;
}

}  // namespace

int runHeadless(int& argc, char** argv, const AppOptions& options) {
  QCoreApplication app(argc, argv);
  StopSignals stop;
  if (!stop.error().isEmpty()) {
    print(QStringLiteral("stop signals end the program at once: %1").arg(stop.error()));
  }
  QMap<int, QString> portMap = options.portMap;
  // Declared first: the port closes before the sensor stops.
  std::unique_ptr<PtySensor> sensor;
  std::unique_ptr<PtyBus> bus;
  const bool onBus = !options.busAddresses.empty();
  if (options.simulate && onBus) {
    QString error;
    bus = startVirtualBus(portMap, options.busAddresses, std::uint32_t(options.baud.value_or(9600)),
                          error);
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
  QObject::connect(&stop, &StopSignals::stopRequested, &app, &QCoreApplication::quit);
  if (onBus) return runRecorder<HeadlessBusRecorder>(app, options, portMap);
  return runRecorder<HeadlessRecorder>(app, options, portMap);
}

}  // namespace varendal
