#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "credentials.h"
#include "queue_file_calls.h"

namespace varendal {

// The addresses of a broker's name, numeric, in the order to try them; empty with the reason
// in error when the name cannot be looked up.
using BrokerResolver =
    std::function<std::vector<QString>(const QString& host, int port, QString& error)>;

// How the publisher reaches its broker and where it keeps what the broker has not taken yet.
struct PublisherOptions {
  QString host = QStringLiteral("localhost");
  int port = 1883;
  QString station;  // keeps isValidStationName (station_name.h); create() refuses it otherwise
  // Names this run of the program in every measurement: its start in UTC milliseconds.
  // create() takes the time it is called when 0.
  std::int64_t run = 0;
  // The station's own run before this one (its state directory's), 0 when unknown: a retained
  // claim of that run is this station's, left by a death the broker has not noticed yet.
  std::int64_t previousRun = 0;
  std::optional<BrokerCredentials> credentials;  // from loadCredentials
  QString caFile;                                // TLS with this CA when given
  QString queueDirectory;
  int queueLimitMiB = 512;
  int keepAliveSeconds = 30;
  int inFlightMax = 100;  // QoS 1 messages sent and not yet acknowledged
  int reconnectMinMs = 500;
  int reconnectMaxMs = 30000;
  int connectTimeoutMs = 10000;  // a connection without the broker's answer by then is given up
  // Home Assistant's MQTT discovery: configs for each sensor and alarm kind, and a retained
  // state per sensor at most once every stateIntervalMs.
  bool homeAssistant = false;
  int stateIntervalMs = 1000;
  QueueFileCalls queueFileCalls;
  BrokerResolver resolve;  // the system's (getaddrinfo, both families) unless a test gives one  //
                           // the system's; a test stands in for a full or failing disk
};

}  // namespace varendal
