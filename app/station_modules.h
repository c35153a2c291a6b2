#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "station.h"

namespace varendal {

// The station's modules, loaded only for a description that asks for what they bring: the
// broker (libmosquitto and the TLS library) and the status page (Qt Network, Qt HttpServer).
// A module that cannot be loaded stops the start, as a bad description does: the station
// never runs without what its description asks for.
struct StationModules {
  Station::BrokerFactory broker;  // set when loaded
  Station::PageFactory page;
  QString error;  // which module, which file, why, and what to install
};

// The folders looked in, in order: the one beside the program (the build tree's, or the
// installed one relative to the installed program), then the installed one itself.
QStringList stationModuleFolders();

// The modules the description needs, from folders (stationModuleFolders() unless given).
StationModules loadStationModules(bool broker, bool page, const QStringList& folders = {});

}  // namespace varendal
