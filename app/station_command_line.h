#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include "station_config.h"

namespace varendal {

// What varendal-station runs with: the station's description, from its command line, its
// station file, or both, and what belongs to this process only.
struct StationRun {
  StationConfig config;
  QMap<int, QString> portMap;  // --port N=DEVICE
  bool simulate = false;
  // --check-config: print the resolved description and end.
  bool check = false;
  // --config: read again on SIGHUP, with the same command line over it.
  QString configFile;
  ConfigSource overrides;  // the command line's part of the description
};

// The command line's answer: a station to run, or a text to print and an exit code (0 for
// --help, --version and a description that passes --check-config, on stdout; 2 for a bad
// option or description, on stderr).
struct StationCommandLine {
  std::optional<StationRun> run;
  int exitCode = 0;
  QString output;
};

// arguments include the program name first. Needs a QCoreApplication for the help text.
StationCommandLine parseStationCommandLine(const QStringList& arguments);

// The description again: the file re-read with the command line over it, resolved and
// checked, the reasons when it fails.
StationConfigLoad describeStation(const StationRun& run);

// The device a port text stands for through the port map: a number n, its --port device or
// /dev/ttyS<n-1>; a path as it is.
QString portDevice(const QMap<int, QString>& portMap, const QString& portText);

}  // namespace varendal
