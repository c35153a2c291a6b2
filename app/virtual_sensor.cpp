#include "virtual_sensor.h"

namespace varendal {

std::unique_ptr<PtySensor> startVirtualSensor(QMap<int, QString>& portMap, QString& error) {
  auto sensor = std::make_unique<PtySensor>();
  const PtyStatus started = sensor->start();
  if (!started.ok()) {
    error = QStringLiteral("the virtual sensor could not start: %1")
                .arg(QString::fromStdString(started.message));
    return nullptr;
  }
  if (!portMap.contains(1)) portMap.insert(1, QString::fromStdString(sensor->devicePath()));
  return sensor;
}

}  // namespace varendal
