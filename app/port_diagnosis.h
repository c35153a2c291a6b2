#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "app_options.h"
#include "host_system.h"
#include "port_probe.h"

namespace varendal {

// `varendal --diagnose [PORT]`: what stands between this user and each serial port, as
// plain text on stdout; needs no display.

// One port to look at: its number when one selects it (0: none), and its device path.
struct DiagnosisTarget {
  int number = 0;
  QString path;

  friend bool operator==(const DiagnosisTarget&, const DiagnosisTarget&) = default;
};

// The named port (a number through the port map, else /dev/ttyS{n-1}; a path; a bare name
// under /dev), or with none named every port the system lists and the map adds, each device
// once. A number that names no device gives a target with an empty path.
QList<DiagnosisTarget> diagnosisTargets(const QString& port, const QMap<int, QString>& portMap,
                                        const QStringList& systemPorts);

// The block of lines for one port; superuser says whether every process can be seen.
QString diagnosisText(const DiagnosisTarget& target, const PortProbe& probe, bool superuser);

// Looks at the ports, prints a block for each and gives the exit status: 0 when the named
// port opens, or with none named when at least one opens; 1 otherwise.
int runPortDiagnosis(const AppOptions& options, const HostSystem& system = {});

}  // namespace varendal
