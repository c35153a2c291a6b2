/*
 * Tells by stat whether two paths lead to the same device, whatever links they pass through.
 */
#include "device_identity.h"

#include <sys/stat.h>

namespace varendal {

std::optional<DeviceIdentity> deviceIdentity(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  const QByteArray native = path.toLocal8Bit();
  struct stat info {};
  if (::stat(native.constData(), &info) != 0) return std::nullopt;  // follows every link
  // Two nodes with the same device number are one device, even in different directories.
  if (S_ISCHR(info.st_mode)) return DeviceIdentity{true, info.st_rdev, 0};
  return DeviceIdentity{false, info.st_dev, info.st_ino};
}

bool sameDevice(const QString& a, const QString& b) {
  const std::optional<DeviceIdentity> first = deviceIdentity(a);
  const std::optional<DeviceIdentity> second = deviceIdentity(b);
  if (first && second) return *first == *second;
  // If just one path resolves, they differ, even when the texts match.
  return !first && !second && a == b;
}

}  // namespace varendal
