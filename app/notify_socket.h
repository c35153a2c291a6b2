#pragma once

#include <QByteArray>
#include <chrono>
#include <optional>

namespace varendal {

// The service manager's notification protocol (sd_notify(3)) on a POSIX socket: one datagram
// of "NAME=value" lines to the socket NOTIFY_SOCKET names, a path, or an abstract address when
// it starts with '@'. Written here rather than through libsystemd, which would bring six
// libraries into every run for one sendmsg.

// Sends state to the socket at address; false when it could not be sent (no such socket, an
// address of another kind).
bool sendNotifyDatagram(const QByteArray& address, const QByteArray& state);

// The watchdog's period asked of this process, from WATCHDOG_USEC and WATCHDOG_PID as
// sd_watchdog_enabled(3) reads them: none when unset, not a positive number, or meant for
// another process.
std::optional<std::chrono::microseconds> watchdogPeriod(const QByteArray& usec,
                                                        const QByteArray& pid, long ownPid);

}  // namespace varendal
