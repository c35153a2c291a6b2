#pragma once

#include <QSerialPort>
#include <QString>

#include "serial_port.h"

namespace varendal {

// What a failed QSerialPort::open means to the port control: the device is missing (8002),
// taken (8005), or the open failed for another reason that the message explains.
// userHasAccess says whether the system grants this user read and write access to the path;
// Qt reports a refused right and a taken lock alike as a permission error.
SerialStatus openFailure(QSerialPort::SerialPortError error, const QString& qtMessage,
                         const QString& devicePath, bool userHasAccess);

}  // namespace varendal
