#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "publish_options.h"
#include "record_retention.h"

namespace varendal {

// What the program runs with, from the command line.
struct AppOptions {
  QMap<int, QString> portMap;  // port number -> device, from --port N=DEVICE
  QString logDirectory;
  QString captionFile;
  bool simulate = false;
  // The measurement record beside the log; no record when the directory is empty.
  QString recordDirectory;
  qint64 recordMaxBytes = qint64(256) << 20;
  RecordRetention recordRetention;  // --record-keep-days, --record-keep-gb
  QString station;                  // as given; the record reduces it to a file-name part
  // Without the window: a station of port 1 (continuous output or --bus), or of --config.
  bool headless = false;
  std::optional<int> baud;   // line speed of port 1; none given: the window's own
  std::optional<int> speed;  // speed command 1..5 sent before continuous output
  std::uint8_t address = 2;  // the device address the commands start with
  QString replayFile;        // a record to show instead of a port
  // Looks at the serial ports and says what stands in the way instead of running: every
  // port, or the one diagnosePort names (a number or a device path).
  bool diagnose = false;
  QString diagnosePort;
  // --bus: the addresses that the bus window polls on port 1 from the start; empty: none.
  std::vector<std::uint8_t> busAddresses;
  // --bus-wait-ms: how long past the line time a bus waits for an answer; the poller's own
  // default without it.
  std::optional<int> busWaitMs;
  // --config: the station file a headless run takes its lines and settings from.
  QString configFile;
  // --http: where the status page and the metrics are served; empty: nowhere.
  QString httpListen;
  // --mqtt and its companions.
  PublishSettings publish;
};

// The command line's answer: either options to run with, or a text to print and an exit
// code (0 for --help and --version, which print on stdout; 2 for a bad option, on stderr).
struct CommandLine {
  std::optional<AppOptions> run;
  int exitCode = 0;
  QString output;
};

// arguments include the program name first; executableDirectory anchors the default
// caption file. Needs a QCoreApplication for the help text.
CommandLine parseCommandLine(const QStringList& arguments, const QString& executableDirectory);

// The one line to print when no display can be reached and Qt would abort; nullopt when a
// display or an explicit platform is there.
std::optional<QString> missingDisplayMessage(const QProcessEnvironment& environment);

}  // namespace varendal
