#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <QString>

#include "byte_block.h"
#include "serial_port.h"

namespace varendal {

// Small POSIX checks and requests on a serial device node and on its open descriptor, for
// what QSerialPort does not offer.

// Success when the path is a character device; NoSuchPort when nothing or no device is there.
SerialStatus checkDeviceNode(const QString& path);

// False only when the system refuses this user read and write access to the device.
bool userMayAccess(const QString& path);

// Takes the open device for this descriptor alone (flock), against every other open of the
// same device under any name, root's too; the lock goes with the descriptor's close.
// PortInUse when another open holds it; success too where the system keeps no such locks.
SerialStatus lockDevice(int fd, const QString& path);

// Asks the driver to hand received bytes on at once; drivers without the request are left
// as they are.
void requestLowLatency(int fd);

// Bytes waiting in the driver's receive queue; nullopt when the device no longer answers.
std::optional<int> pendingInputBytes(int fd);

// Reads up to maxBytes that are waiting, without blocking; nullopt when the device has gone.
std::optional<ByteBlock> readWaiting(int fd, int maxBytes);

// Writes what the driver takes now, without blocking: the count written, 0 when it takes
// nothing yet; nullopt when it refuses (errno says why).
std::optional<std::size_t> writeWaitless(int fd, const std::uint8_t* bytes, std::size_t size);

// True when the device has hung up or its descriptor is no longer usable.
bool hasHungUp(int fd);

// What a look at the device finds when it opens it for reading and writing, non-blocking and
// without becoming its controlling terminal, and changes no setting: the open's errno,
// whether another open holds the device's lock, whether it is a terminal, and whether the
// driver takes the low-latency request (nullopt: it does not know it) and has it on now.
// The device is closed again.
struct OpenTrial {
  int error = 0;
  bool locked = false;
  bool terminal = false;  // isatty: what a serial port always is
  std::optional<bool> lowLatency;
};
OpenTrial tryOpen(const QString& path);

}  // namespace varendal
