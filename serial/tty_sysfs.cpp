/*
 * Reads driver name, USB numbers and latency timer of a tty from sysfs. Each query first turns the
 * device path into its class/tty/<name>/device directory, then follows links or reads one-line
 * files from there. Whatever is absent comes back as an empty string or nullopt.
 */
#include "tty_sysfs.h"

#include <QFile>
#include <QFileInfo>

namespace varendal {

namespace {

// /sys/class/tty/<name>/device for the node behind the path.
QString deviceDirectory(const QString& devicePath, const QString& sysRoot) {
  // Resolves links such as by-id names. The result is empty when the node does not exist, and the
  // name is then taken from the path as given.
  const QString node = QFileInfo(devicePath).canonicalFilePath();
  const QString name = QFileInfo(node.isEmpty() ? devicePath : node).fileName();
  if (name.isEmpty()) return {};
  return QStringLiteral("%1/class/tty/%2/device").arg(sysRoot, name);
}

QString firstLine(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromLatin1(file.readLine()).trimmed();
}

}  // namespace

QString ttyDriver(const QString& devicePath, const QString& sysRoot) {
  const QString directory = deviceDirectory(devicePath, sysRoot);
  if (directory.isEmpty()) return {};
  const QString driver = QFileInfo(directory + QStringLiteral("/driver")).canonicalFilePath();
  return driver.isEmpty() ? QString() : QFileInfo(driver).fileName();
}

std::optional<UsbIds> usbIds(const QString& devicePath, const QString& sysRoot) {
  const QString directory = deviceDirectory(devicePath, sysRoot);
  if (directory.isEmpty()) return std::nullopt;
  const QString top = QFileInfo(sysRoot).canonicalFilePath();
  // The link must be resolved first: parents of the unresolved path lead through class/tty, not
  // through the device tree. From .../1-2/1-2:1.0/ttyUSB0 the walk climbs to 1-2, which holds the
  // ids, and it ends at sysRoot.
  QString at = QFileInfo(directory).canonicalFilePath();
  // The USB device that carries the numbers is an ancestor of the tty's interface.
  while (!at.isEmpty() && !top.isEmpty() && at.startsWith(top + u'/')) {
    const QString vendor = firstLine(at + QStringLiteral("/idVendor"));
    const QString product = firstLine(at + QStringLiteral("/idProduct"));
    if (!vendor.isEmpty() && !product.isEmpty()) return UsbIds{vendor, product};
    const QString parent = QFileInfo(at).path();
    if (parent == at) break;
    at = parent;
  }
  return std::nullopt;
}

std::optional<int> latencyTimerMs(const QString& devicePath, const QString& sysRoot) {
  const QString directory = deviceDirectory(devicePath, sysRoot);
  if (directory.isEmpty()) return std::nullopt;
  bool ok = false;
  // A missing file reads as an empty string, which fails the conversion and so gives nullopt.
  const int ms = firstLine(directory + QStringLiteral("/latency_timer")).toInt(&ok);
  return ok ? std::optional<int>(ms) : std::nullopt;
}

}  // namespace varendal
