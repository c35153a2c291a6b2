#pragma once

#include <QString>
#include <optional>

namespace varendal {

// What the kernel tells about a serial device under /sys/class/tty/<name>, where <name> is
// the file name of the node the path resolves to (ttyUSB0 for a /dev/serial/by-id link).

// The driver's name (the device's driver link, e.g. ftdi_sio); empty when none is listed.
QString ttyDriver(const QString& devicePath, const QString& sysRoot = QStringLiteral("/sys"));

// The USB vendor and product numbers of the adapter behind the device, as udev rules match
// them (ATTRS{idVendor}, ATTRS{idProduct}); nullopt for a device that is not on USB.
struct UsbIds {
  QString vendor;
  QString product;
};
std::optional<UsbIds> usbIds(const QString& devicePath,
                             const QString& sysRoot = QStringLiteral("/sys"));

// An FTDI adapter's latency timer in milliseconds; nullopt where the driver has none.
std::optional<int> latencyTimerMs(const QString& devicePath,
                                  const QString& sysRoot = QStringLiteral("/sys"));

}  // namespace varendal
