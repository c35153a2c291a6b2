#pragma once

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace varendal {

// A directory standing in for /sys: ttys under class/tty whose device links lead into a
// device tree, a USB adapter's numbers two levels up as the kernel lays them out.
class FakeSys {
 public:
  bool ok() const { return m_dir.isValid(); }
  QString root() const { return m_dir.path(); }

  // A tty on a USB adapter; latencyMs < 0 leaves out the latency timer.
  bool addUsbTty(const QString& name, const QString& driver, const QString& vendor,
                 const QString& product, int latencyMs = -1) {
    const QString usb = QStringLiteral("devices/pci0000:00/usb1/1-1");
    if (!write(usb + QStringLiteral("/idVendor"), vendor + u'\n') ||
        !write(usb + QStringLiteral("/idProduct"), product + u'\n')) {
      return false;
    }
    const QString device = QStringLiteral("%1/1-1:1.0/%2").arg(usb, name);
    if (latencyMs >= 0 &&
        !write(device + QStringLiteral("/latency_timer"), QStringLiteral("%1\n").arg(latencyMs))) {
      return false;
    }
    return addTty(name, device, QStringLiteral("bus/usb-serial/drivers/") + driver);
  }

  // A tty on the board, with no USB numbers above it.
  bool addBoardTty(const QString& name, const QString& driver) {
    return addTty(name, QStringLiteral("devices/platform/serial8250/") + name,
                  QStringLiteral("bus/platform/drivers/") + driver);
  }

 private:
  bool write(const QString& relative, const QString& text) {
    const QString path = m_dir.filePath(relative);
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toLatin1()) >= 0;
  }

  bool link(const QString& target, const QString& relative) {
    const QString path = m_dir.filePath(relative);
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    return ::symlink(m_dir.filePath(target).toLocal8Bit().constData(),
                     path.toLocal8Bit().constData()) == 0;
  }

  bool addTty(const QString& name, const QString& device, const QString& driver) {
    return QDir().mkpath(m_dir.filePath(device)) && QDir().mkpath(m_dir.filePath(driver)) &&
           link(driver, device + QStringLiteral("/driver")) &&
           link(device, QStringLiteral("class/tty/%1/device").arg(name));
  }

  QTemporaryDir m_dir;
};

}  // namespace varendal
