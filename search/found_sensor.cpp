/*
 * Formats a found sensor as one display line, giving the device path in brackets only when the
 * port text differs from it.
 */
#include "found_sensor.h"

namespace varendal {

QString foundSensorText(const FoundSensor& sensor) {
  const QString port = sensor.portText == sensor.devicePath
                           ? sensor.devicePath
                           : QStringLiteral("%1 (%2)").arg(sensor.portText, sensor.devicePath);
  return QStringLiteral("串口 %1    波特率 %2    地址 %3")
      .arg(port)
      .arg(sensor.baud)
      .arg(sensor.address);
}

}  // namespace varendal
