#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "alarm_thresholds.h"
#include "publisher_options.h"
#include "record_retention.h"

namespace varendal {

// One serial line of a station: a streaming sensor (speed and address) or a bus (addresses).
struct LineConfig {
  enum class Kind { Stream, Bus };

  QString name;
  QString port;  // a device path, or a port number through the port map
  int baud = 9600;
  Kind kind = Kind::Stream;
  std::optional<int> speed;  // 1..5
  std::uint8_t address = 2;
  std::vector<std::uint8_t> bus;
  std::optional<int> busWaitMs;  // the answer allowance; the poller's default without
  std::map<std::uint8_t, QString> names;
  AlarmThresholds alarm;  // the station's stale limit, its own limits if given
};

// What a station runs with, from a station file or from the command line.
struct StationConfig {
  QString name;
  QString recordDirectory;  // empty: no record
  qint64 recordMaxBytes = qint64(256) << 20;
  RecordRetention recordRetention;  // [record] keep_days, keep_gb
  QString stateDirectory;           // the lock, and the queue unless one is given
  int statusIntervalMs = 60000;
  bool publish = false;
  PublisherOptions publisher;  // queueDirectory set when publishing
  QString httpListen;          // empty: no page
  std::vector<LineConfig> lines;
};

struct StationConfigLoad {
  std::optional<StationConfig> config;
  QString error;  // names the file, the group and the key
};

// Reads an INI station file: [station], [record], [mqtt], [http] and one [line.NAME] group
// per line.
StationConfigLoad loadStationFile(const QString& path);

// Checks what both ways of giving a station must hold: the names, at least one line, something
// to do. nullopt when all is well, else the message.
std::optional<QString> checkStationConfig(const StationConfig& config);

}  // namespace varendal
