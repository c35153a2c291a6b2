#pragma once

#include <QString>
#include <optional>

namespace varendal {

// What a path names, by the device itself rather than by the name: a symlink such as
// /dev/serial/by-id/... and the node it points to have one identity.
struct DeviceIdentity {
  bool characterDevice = false;
  unsigned long long device = 0;  // the device number of a device node, else the file system's
  unsigned long long inode = 0;   // 0 for a device node: its number says it all

  friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

// The identity of what the path resolves to; nullopt when nothing is there.
std::optional<DeviceIdentity> deviceIdentity(const QString& path);

// True when both paths name one device. Paths that name nothing are compared as text.
bool sameDevice(const QString& a, const QString& b);

}  // namespace varendal
