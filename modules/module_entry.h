#pragma once

#include <QString>

namespace varendal {

class BrokerLink;
class PageServer;
class StatusBoard;
struct PublisherOptions;

// What a module of the station exports, with C linkage so that the loader finds it by name.
// Each module says the version it was built with: one left from another version is refused,
// the classes it shares with the program being those of its own build.
inline constexpr char kModuleVersionEntry[] = "varendal_module_version";
using ModuleVersion = const char* (*)();

// The page: the status server on the station's board (varendal-page.so).
inline constexpr char kPageServerEntry[] = "varendal_make_page_server";
using MakePageServer = PageServer* (*)(const StatusBoard& board);

// The broker: the MQTT publisher on a thread of its own (varendal-broker.so); nullptr with
// the reason in error when its queue cannot be used.
inline constexpr char kBrokerLinkEntry[] = "varendal_make_broker_link";
using MakeBrokerLink = BrokerLink* (*)(const PublisherOptions& options, QString& error);

}  // namespace varendal
