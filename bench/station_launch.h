#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "child_process.h"

namespace varendal {

// What the unattended program is started with in the bench. The one place that turns it
// into a command line, so that a change of how the program is told (options today, a
// configuration file later) is made here alone.
struct StationLaunch {
  QString device;            // port 1
  std::optional<int> baud;   // none: the program's default (9600)
  std::optional<int> speed;  // the speed code sent before continuous output
  QString busAddresses;      // "1-4": the bus instead of a stream
  QString recordDirectory;
  QString mqtt;  // HOST:PORT, or empty for no publishing
  QString http;  // ADDRESS:PORT of the status page, or empty for none
  QString station = QStringLiteral("bench");
  // A station file instead of all of the above: the way to give a station several lines.
  QString configFile;
};

bool startStation(ChildProcess& process, const StationLaunch& launch, const QString& logPath,
                  const QStringList& environment = {});

// The anchors built beside the bench, by name ("c_reader").
QString anchorProgram(const char* name);

// The pyserial anchor and a python3 that imports serial; nullopt when none does.
QString pyReaderScript();
std::optional<QString> pythonWithSerial();

}  // namespace varendal
