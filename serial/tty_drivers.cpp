#include "tty_drivers.h"

#include <sys/sysmacros.h>

#include <QFile>
#include <QStringList>

namespace varendal {

namespace {

// "64" or "64-111".
bool inMinorRange(const QString& range, unsigned minor) {
  const QStringList bounds = range.split(u'-');
  bool lowOk = false;
  bool highOk = false;
  const unsigned low = bounds.first().toUInt(&lowOk);
  const unsigned high = bounds.last().toUInt(&highOk);
  return bounds.size() <= 2 && lowOk && highOk && low <= minor && minor <= high;
}

}  // namespace

std::optional<bool> isSerialDriverDevice(dev_t device, const QString& procRoot) {
  QFile table(procRoot + QStringLiteral("/tty/drivers"));
  if (!table.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
  // Each line: driver name, node, major, minor range, type. Only "serial" and the slave side
  // of a pty carry a line; "system" (/dev/tty, /dev/ptmx), "console" and the pty master do not.
  const QStringList lines = QString::fromLatin1(table.readAll()).split(u'\n', Qt::SkipEmptyParts);
  for (const QString& line : lines) {
    const QStringList fields = line.simplified().split(u' ');
    if (fields.size() < 5) continue;
    bool majorOk = false;
    const unsigned tableMajor = fields[2].toUInt(&majorOk);
    if (!majorOk || tableMajor != major(device) || !inMinorRange(fields[3], minor(device)))
      continue;
    const QString type = fields[4];
    return type == QStringLiteral("serial") || type == QStringLiteral("pty:slave");
  }
  return false;
}

}  // namespace varendal
