/*
 * Lists the system location of each port that QSerialPortInfo reports, asking anew on every call.
 */
#include "system_ports.h"

#include <QSerialPortInfo>

namespace varendal {

QStringList systemSerialPorts() {
  QStringList paths;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    paths.append(info.systemLocation());
  }
  return paths;
}

}  // namespace varendal
