#pragma once

#include <QList>
#include <QSerialPort>
#include <QString>
#include <optional>

#include "device_access.h"
#include "device_holders.h"
#include "host_system.h"
#include "serial_port.h"
#include "tty_sysfs.h"

namespace varendal {

// What a failed QSerialPort::open means to the port control: the device is missing (8002),
// taken (8005), or the open failed for another reason that the message explains.
// refused holds the device's owner, group and mode when the system refuses this user read
// and write access; Qt reports a refused right and a taken lock alike as a permission error.
SerialStatus openFailure(QSerialPort::SerialPortError error, const QString& qtMessage,
                         const QString& devicePath, const std::optional<PermissionFacts>& refused);

// What the system shows about a busy device: who holds it, and which of the services that
// take serial adapters (ModemManager, brltty) run now.
struct BusyFacts {
  QList<ProcessEntry> holders;
  QList<ProcessEntry> suspects;
  std::optional<UsbIds> usb;
};

BusyFacts busyFacts(const QString& devicePath, const HostSystem& system);

// "ModemManager (pid 812): " and what frees the device from it, or "minicom (pid 4243)".
QString holderText(const ProcessEntry& holder, const std::optional<UsbIds>& usb);

// "Held by " the holders, or else the takers that run and may hold it, with what frees the
// device; empty when neither is seen.
QString busyText(const BusyFacts& facts);

// Why a USB serial adapter vanishes right after it is plugged in, when brltty runs.
QString brlttyVanishText(const ProcessEntry& brltty);

// True for a name of a USB serial adapter: /dev/ttyUSB*, or a /dev/serial/by-id link.
bool namesUsbSerial(const QString& devicePath);

// The failure with its likely cause added to the message: who holds a busy device (8005),
// or brltty taking a vanished USB serial adapter (8002). Other failures stay as they are.
SerialStatus withCause(SerialStatus failure, const QString& devicePath, const HostSystem& system);

}  // namespace varendal
