/*
 * Reports for serial ports what they are, who may use them, who holds them and whether they open.
 * The request becomes a list of targets, each target with a path is probed, and the probe's
 * findings are turned into a block of text. Only the run function probes and prints; choosing the
 * targets and wording the block work from their arguments. The exit status follows from whether a
 * probed port opened.
 */
#include "port_diagnosis.h"

#include <cstdio>

#include "device_identity.h"
#include "device_location.h"
#include "port_candidate.h"
#include "qt_serial_port.h"
#include "system_ports.h"
#include "system_text.h"

namespace varendal {

namespace {

// Lines as "  label:        value", the values in one column.
QString line(const QString& label, const QString& value) {
  // The negative width pads on the right: label and colon fill 14 columns, which "latency timer:"
  // uses up exactly, so a longer label would push its value out of line.
  return QStringLiteral("  %1 %2\n").arg(label + u':', -14).arg(value);
}

QString listOrNone(const QStringList& names) {
  return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

// Unknown leaves the switch for the last return, so the function returns a text for any value.
QString lowLatencyText(LowLatency lowLatency) {
  switch (lowLatency) {
    case LowLatency::NotOffered:
      return QStringLiteral("not offered by the driver");
    case LowLatency::Off:
      return QStringLiteral(
          "offered by the driver, off now (the program turns it on when it "
          "opens the port)");
    case LowLatency::On:
      return QStringLiteral("on");
    case LowLatency::Unknown:
      break;
  }
  return QStringLiteral("unknown (the device could not be opened)");
}

// Holders that were found come first, even if the port opens. Mere suspects are named only when it
// does not open, and "none" is qualified for an ordinary user, who cannot see everything.
QString holdersText(const PortProbe& probe, bool superuser) {
  QStringList holders;
  for (const ProcessEntry& holder : probe.busy.holders) {
    holders.append(holderText(holder, probe.busy.usb));
  }
  if (!holders.isEmpty()) return holders.join(QStringLiteral("; "));
  // A taker that merely runs counts only while the port will not open.
  if (!probe.opens && !probe.busy.suspects.isEmpty()) return busyText(probe.busy);
  return superuser ? QStringLiteral("none")
                   : QStringLiteral(
                         "none that this user may see (other users' processes are "
                         "hidden)");
}

// Stricter than toInt, which accepts signs and blanks: "+1" is not a number here and is looked up
// as a device name.
bool isWholeNumber(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

}  // namespace

// A named port gives exactly one target, so the list can be empty only when no port was named.
QList<DiagnosisTarget> diagnosisTargets(const QString& port, const QMap<int, QString>& portMap,
                                        const QStringList& systemPorts) {
  if (!port.isEmpty()) {
    if (!isWholeNumber(port)) return {{0, systemLocation(port)}};
    // The port's own mapping, so the look goes where an open of that number would.
    const int number = port.toInt();
    // This object serves only to translate the number to a path; it is not opened here.
    QtSerialPort selection(portMap);
    selection.setCommPort(number);
    return {{number, selection.devicePath()}};
  }
  QList<DiagnosisTarget> targets;
  for (const PortCandidate& candidate : portCandidates(systemPorts, portMap, sameDevice)) {
    bool numbered = false;
    // Text that is not a number leaves the flag false, and the target gets 0, meaning that no
    // number selects it.
    const int number = candidate.portText.toInt(&numbered);
    targets.append({numbered ? number : 0, candidate.devicePath});
  }
  return targets;
}

// Three early returns come before the full block: no path, not a serial port, device missing. Each
// ends with "opens: no" and leaves out the lines that would describe a working device. The heading
// depends on what is known: number 3 with /dev/ttyUSB0 gives "/dev/ttyUSB0 (port 3)", number 3
// without a path gives "port 3", and number 0 gives the path alone.
QString diagnosisText(const DiagnosisTarget& target, const PortProbe& probe, bool superuser) {
  QString text = target.number > 0 && !probe.path.isEmpty()
                     ? QStringLiteral("%1 (port %2)\n").arg(probe.path).arg(target.number)
                 : target.number > 0 ? QStringLiteral("port %1\n").arg(target.number)
                                     : probe.path + u'\n';
  if (probe.path.isEmpty()) {
    text += line(QStringLiteral("device"), QStringLiteral("none: the number names no device"));
    text += line(QStringLiteral("opens"), QStringLiteral("no"));
    return text;
  }
  if (!probe.notSerial.isEmpty()) {
    text += line(QStringLiteral("device"), probe.notSerial);
    text += line(QStringLiteral("opens"), QStringLiteral("no"));
    return text;
  }
  if (!probe.missing.isEmpty()) {
    text += line(QStringLiteral("device"), QStringLiteral("missing: %1").arg(probe.missing));
    if (probe.brltty) text += line(QStringLiteral("brltty"), brlttyVanishText(*probe.brltty));
    text += line(QStringLiteral("opens"), QStringLiteral("no"));
    return text;
  }
  text += line(QStringLiteral("device"), probe.node);
  text += line(QStringLiteral("by-id"), listOrNone(probe.byId));
  text += line(QStringLiteral("by-path"), listOrNone(probe.byPath));
  text += line(QStringLiteral("driver"),
               probe.driver.isEmpty() ? QStringLiteral("none listed") : probe.driver);
  // Owner and access lines appear only if the probe has permission facts.
  if (probe.permission) {
    const PermissionFacts& facts = *probe.permission;
    text += line(QStringLiteral("owner"),
                 QStringLiteral("%1, group %2, mode %3")
                     .arg(facts.ownerName, facts.groupName, modeText(facts.node.mode)));
    text += line(QStringLiteral("this user"), accessText(facts));
  }
  text += line(QStringLiteral("low latency"), lowLatencyText(probe.lowLatency));
  if (probe.latencyTimerMs) {
    QString timer = QStringLiteral("%1 ms").arg(*probe.latencyTimerMs);
    // A timer of 16 prints "16 ms" followed by the hint about the udev rule; a timer of 1 prints
    // "1 ms" alone.
    if (*probe.latencyTimerMs > 1) {
      timer += QStringLiteral(
          " (the package's udev rule sets 1 ms when the adapter is plugged "
          "in)");
    }
    text += line(QStringLiteral("latency timer"), timer);
  }
  text += line(QStringLiteral("held by"), holdersText(probe, superuser));
  text += line(QStringLiteral("opens"),
               probe.opens ? QStringLiteral("yes") : QStringLiteral("no: %1").arg(probe.openError));
  return text;
}

int runPortDiagnosis(const AppOptions& options, const HostSystem& system) {
  // The system's ports are listed only when no port was named, since a named one does not use the
  // list.
  const QList<DiagnosisTarget> targets =
      diagnosisTargets(options.diagnosePort, options.portMap,
                       options.diagnosePort.isEmpty() ? systemSerialPorts() : QStringList());
  if (targets.isEmpty()) {
    printText(stdout, QStringLiteral("No serial ports found.\n"));
    return 1;
  }
  // Root can see the open files of other users' processes, so only then may an empty holder list
  // be given as plain "none".
  const bool superuser = system.users().session().uid == 0;
  bool anyOpens = false;
  for (qsizetype i = 0; i < targets.size(); ++i) {
    PortProbe probe;
    // A target without a path is not probed; its block is written from the default-made probe.
    if (!targets[i].path.isEmpty()) probe = probePort(targets[i].path, system);
    if (i > 0) printText(stdout, QStringLiteral("\n"));
    printText(stdout, diagnosisText(targets[i], probe, superuser));
    // The loop goes on after the first port that opens, because each target gets its block.
    anyOpens = anyOpens || probe.opens;
  }
  return anyOpens ? 0 : 1;
}

}  // namespace varendal
