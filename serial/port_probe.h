#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "device_access.h"
#include "host_system.h"
#include "open_failure.h"

namespace varendal {

// Whether the driver hands received bytes on at once when asked to.
enum class LowLatency {
  Unknown,     // the device could not be opened to ask
  NotOffered,  // the driver does not know the request (ptys, many USB drivers)
  Off,         // offered, not on now; the program asks for it when it opens the port
  On,
};

// What a look at one serial device finds, for `varendal --diagnose`: where its names lead,
// its driver, owner, group and mode, whether this user may open it, low latency, who holds
// it, and whether it opens now.
struct PortProbe {
  QString path;     // as asked
  QString node;     // the device node the path resolves to; empty when nothing is there
  QString missing;  // why there is no device to use, in the system's words; empty when there is
  // Why what is there is no serial port (a file, /dev/null); empty when it is one.
  QString notSerial;
  QStringList byId;
  QStringList byPath;
  QString driver;
  std::optional<PermissionFacts> permission;
  LowLatency lowLatency = LowLatency::Unknown;
  std::optional<int> latencyTimerMs;
  BusyFacts busy;
  QString openError;                   // why the open failed; empty when it opened
  std::optional<ProcessEntry> brltty;  // running while a USB serial adapter is missing
  bool opens = false;
};

PortProbe probePort(const QString& path, const HostSystem& system = {});

}  // namespace varendal
