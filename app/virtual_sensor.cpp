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

std::unique_ptr<PtyBus> startVirtualBus(QMap<int, QString>& portMap,
                                        const std::vector<std::uint8_t>& addresses,
                                        std::uint32_t baud, QString& error) {
  auto bus = std::make_unique<PtyBus>(BusSettings{.addresses = addresses, .baud = baud});
  const PtyStatus started = bus->start();
  if (!started.ok()) {
    error = QStringLiteral("the virtual bus could not start: %1")
                .arg(QString::fromStdString(started.message));
    return nullptr;
  }
  if (!portMap.contains(1)) portMap.insert(1, QString::fromStdString(bus->devicePath()));
  return bus;
}

}  // namespace varendal
