#pragma once

#include <sys/types.h>

#include <QString>
#include <optional>

namespace varendal {

// Whether a character device's number belongs to a serial driver (a UART, a USB adapter, the
// slave side of a pseudo-terminal) by the kernel's table of tty drivers, <procRoot>/tty/drivers;
// so /dev/null, /dev/tty, /dev/ptmx and the consoles are told apart without opening them.
// nullopt when the table cannot be read.
std::optional<bool> isSerialDriverDevice(dev_t device,
                                         const QString& procRoot = QStringLiteral("/proc"));

}  // namespace varendal
