/*
 * Turns a failed open into a SerialStatus and adds what the system can tell about its cause.
 * openFailure sorts Qt's error without looking at the system; withCause then takes that status
 * and, for a busy or missing port, searches the processes for one to blame. Known takers of serial
 * ports get a remedy with their name, others just their name and pid.
 */
#include "open_failure.h"

#include <QFileInfo>
#include <QStringList>

namespace varendal {

namespace {

const QString kModemManager = QStringLiteral("ModemManager");
const QString kBrltty = QStringLiteral("brltty");

// When the adapter's ids are unknown, the rule is still shown, with <vendor> and <product> left
// for the reader to fill in.
QString modemManagerRemedy(const std::optional<UsbIds>& usb) {
  const QString vendor = usb ? usb->vendor : QStringLiteral("<vendor>");
  const QString product = usb ? usb->product : QStringLiteral("<product>");
  return QStringLiteral(
             "it probes new serial devices for modems; a udev rule keeps it off the adapter: "
             "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\", "
             "ENV{ID_MM_DEVICE_IGNORE}=\"1\" in a file under /etc/udev/rules.d, then "
             "sudo udevadm control --reload and plug the adapter in again")
      .arg(vendor, product);
}

QString brlttyRemedy() {
  return QStringLiteral(
      "the braille display service takes USB serial adapters it mistakes for braille "
      "displays; without a braille display remove it: sudo apt remove brltty");
}

QString processLabel(const ProcessEntry& process) {
  // The name is empty when comm could not be read, for instance because the process ended during
  // the scan.
  const QString name = process.name.isEmpty() ? QStringLiteral("a process") : process.name;
  return QStringLiteral("%1 (pid %2)").arg(name).arg(process.pid);
}

// What frees the device from this process, when it is one of the usual takers.
QString remedyFor(const ProcessEntry& process, const std::optional<UsbIds>& usb) {
  if (process.name == kModemManager) return modemManagerRemedy(usb);
  if (process.name == kBrltty) return brlttyRemedy();
  // Empty means no known remedy; holderText tests for it and then gives the label alone.
  return {};
}

}  // namespace

// Qt reports PermissionError both for a port another program has taken and for missing rights. The
// refused facts tell them apart: given, the status is Other with the reason; absent, it is
// PortInUse, the status for which withCause looks for holders.
SerialStatus openFailure(QSerialPort::SerialPortError error, const QString& qtMessage,
                         const QString& devicePath, const std::optional<PermissionFacts>& refused) {
  const QString message = QStringLiteral("%1: %2").arg(devicePath, qtMessage);
  switch (error) {
    case QSerialPort::DeviceNotFoundError:
    // A node with nothing behind it (a ttyS without a UART) answers with an I/O error.
    case QSerialPort::ResourceError:
      return SerialStatus::failure(SerialError::NoSuchPort, message);
    case QSerialPort::PermissionError:
      if (!refused) return SerialStatus::failure(SerialError::PortInUse, message);
      return SerialStatus::failure(
          SerialError::Other,
          QStringLiteral("%1: permission denied: %2").arg(devicePath, refusalText(*refused)));
    default:
      return SerialStatus::failure(SerialError::Other, message);
  }
}

BusyFacts busyFacts(const QString& devicePath, const HostSystem& system) {
  BusyFacts facts;
  facts.holders = deviceHolders(devicePath, system.procRoot);
  for (const QString& name : {kModemManager, kBrltty}) {
    // A process can be both holder and suspect; busyText avoids naming it twice by using the
    // suspects only when there are no holders.
    facts.suspects += processesNamed(name, system.procRoot);
  }
  facts.usb = usbIds(devicePath, system.sysRoot);
  return facts;
}

QString holderText(const ProcessEntry& holder, const std::optional<UsbIds>& usb) {
  const QString remedy = remedyFor(holder, usb);
  if (remedy.isEmpty()) return processLabel(holder);
  return QStringLiteral("%1: %2").arg(processLabel(holder), remedy);
}

// Certain holders come first, and suspects are mentioned only when none was seen. With neither,
// the text is empty, and withCause then leaves the message as it was.
QString busyText(const BusyFacts& facts) {
  QStringList parts;
  for (const ProcessEntry& holder : facts.holders) parts.append(holderText(holder, facts.usb));
  if (!parts.isEmpty()) return QStringLiteral("Held by ") + parts.join(QStringLiteral("; "));
  // Other users' descriptors stay hidden; a running taker is still worth naming.
  for (const ProcessEntry& suspect : facts.suspects) {
    // busyFacts collects suspects under the two names remedyFor knows, so the remedy is not empty
    // here.
    parts.append(QStringLiteral("%1 is running and may hold it: %2")
                     .arg(processLabel(suspect), remedyFor(suspect, facts.usb)));
  }
  return parts.join(QStringLiteral("; "));
}

QString brlttyVanishText(const ProcessEntry& brltty) {
  return QStringLiteral(
             "%1 is running: the braille display service takes USB serial adapters it "
             "mistakes for braille displays, so the device vanishes right after it is plugged "
             "in; without a braille display remove it: sudo apt remove brltty")
      .arg(processLabel(brltty));
}

// Must work for a device that is already gone, so it goes by names and the link's stored target,
// not by what is there now. For a path that is no link the target is empty and the last test gives
// false.
bool namesUsbSerial(const QString& devicePath) {
  if (devicePath.contains(QLatin1String("/serial/by-id/"))) return true;
  if (QFileInfo(devicePath).fileName().startsWith(QLatin1String("ttyUSB"))) return true;
  // A link left behind still names the node it pointed to.
  const QString target = QFileInfo(devicePath).symLinkTarget();
  return QFileInfo(target).fileName().startsWith(QLatin1String("ttyUSB"));
}

// Extends its own copy of the status and returns it; the error code stays, only the message grows,
// as in "/dev/ttyUSB0: ... . Held by ModemManager (pid 812): ...". Other errors pass through
// unchanged.
SerialStatus withCause(SerialStatus failure, const QString& devicePath, const HostSystem& system) {
  if (failure.error == SerialError::PortInUse) {
    const QString cause = busyText(busyFacts(devicePath, system));
    if (!cause.isEmpty()) failure.message += QStringLiteral(". ") + cause;
  } else if (failure.error == SerialError::NoSuchPort && namesUsbSerial(devicePath)) {
    const QList<ProcessEntry> brltty = processesNamed(kBrltty, system.procRoot);
    // One process is enough for the message; the first has the lowest pid.
    if (!brltty.isEmpty()) failure.message += QStringLiteral(". ") + brlttyVanishText(brltty[0]);
  }
  return failure;
}

}  // namespace varendal
