#include "port_probe.h"

#include <sys/stat.h>

#include <QFileInfo>

#include <cerrno>

#include "device_names.h"
#include "system_text.h"
#include "tty_device.h"
#include "tty_drivers.h"
#include "tty_sysfs.h"

namespace varendal {

namespace {

const QString kNoSerialDriver =
    QStringLiteral("not a serial port (a character device of no serial driver)");

QString openErrorText(const OpenTrial& trial, const PortProbe& probe) {
  if (trial.error == 0) {
    return trial.locked ? QStringLiteral("the device is open elsewhere (locked)") : QString();
  }
  const QString words = systemMessage(trial.error);
  // A refusal the mode explains is told beside "this user"; one it does not, here.
  const bool refused = trial.error == EACCES || trial.error == EPERM;
  if (refused && probe.permission && probe.permission->access.granted) {
    return QStringLiteral("%1: %2").arg(words, refusalText(*probe.permission));
  }
  if (trial.error == EBUSY) {
    return QStringLiteral("%1: another program has it open for itself").arg(words);
  }
  return words;
}

}  // namespace

PortProbe probePort(const QString& path, const HostSystem& system) {
  PortProbe probe;
  probe.path = path;
  struct stat info {};
  if (::stat(path.toLocal8Bit().constData(), &info) != 0) {
    probe.missing = systemMessage(errno);
  } else if (!S_ISCHR(info.st_mode)) {
    probe.notSerial = QStringLiteral("not a serial port (not a character device)");
  } else if (isSerialDriverDevice(info.st_rdev, system.procRoot) == false) {
    // Known without opening it: an open of another character device may act (a watchdog).
    probe.notSerial = kNoSerialDriver;
  } else {
    probe.node = QFileInfo(path).canonicalFilePath();
  }
  if (!probe.notSerial.isEmpty()) {
    probe.openError = QStringLiteral("not a serial port");
    return probe;
  }
  if (!probe.missing.isEmpty()) {
    const QList<ProcessEntry> brltty = processesNamed(QStringLiteral("brltty"), system.procRoot);
    if (namesUsbSerial(path) && !brltty.isEmpty()) probe.brltty = brltty.first();
    probe.openError = probe.missing;
    return probe;
  }

  probe.byId = deviceLinks(path, system.byIdDirectory());
  probe.byPath = deviceLinks(path, system.byPathDirectory());
  probe.driver = ttyDriver(path, system.sysRoot);
  probe.permission = permissionFacts(path, system.users());
  probe.latencyTimerMs = latencyTimerMs(path, system.sysRoot);

  const OpenTrial trial = tryOpen(path);
  // Without the kernel's table only the open tells that a device is no terminal.
  if (trial.error == 0 && !trial.terminal) {
    PortProbe notSerial;
    notSerial.path = path;
    notSerial.notSerial = kNoSerialDriver;
    notSerial.openError = QStringLiteral("not a serial port");
    return notSerial;
  }
  if (trial.error == 0) {
    probe.lowLatency = !trial.lowLatency   ? LowLatency::NotOffered
                       : *trial.lowLatency ? LowLatency::On
                                           : LowLatency::Off;
  }
  // Looked at after the trial has closed the device again, so this look is not among them.
  probe.busy = busyFacts(path, system);
  probe.openError = openErrorText(trial, probe);
  probe.opens = probe.openError.isEmpty();
  return probe;
}

}  // namespace varendal
