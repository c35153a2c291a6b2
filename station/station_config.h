#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "alarm_thresholds.h"
#include "publisher_options.h"
#include "record_retention.h"
#include "station_config_file.h"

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
  QString portWhere;      // where the port was given, for messages; not part of the line

  // The same line on the wire: a reload leaves it running (its limits may differ).
  bool sameWiring(const LineConfig& other) const;
};

// What a station runs with, from a station file, the command line, or both.
struct StationConfig {
  QString name;             // resolved: the host name when none is given
  QString recordDirectory;  // empty: no record
  qint64 recordMaxBytes = qint64(256) << 20;
  RecordRetention recordRetention;  // [record] keep_days, keep_gb
  QString stateDirectory;  // resolved: the station's lock, and its queue unless one is given
  int statusIntervalMs = 60000;
  std::int64_t staleMs = 5000;  // the stale alarm's limit on every line
  bool publish = false;
  PublisherOptions publisher;  // queueDirectory resolved when publishing
  QString authFile;            // where publisher.credentials came from
  QString httpListen;          // empty: no page
  std::vector<LineConfig> lines;
};

struct StationConfigLoad {
  std::optional<StationConfig> config;
  QString error;  // names the file, the line number, the group and the key
};

// The meaning of a description's groups: [station], [record], [mqtt], [http] and one
// [line.NAME] per line, whether they came from a file, from the command line or from both.
StationConfigLoad stationOfSource(const ConfigSource& source);
// Reads an INI station file.
StationConfigLoad loadStationFile(const QString& path);

// The host name up to its first dot: the station's name when none is given.
QString defaultStationName();
// Every default, in this one place: the name from the host; the state directory <record>/state,
// else the data directory's <name>; the queue <state>/mqtt-queue-<name>; the lock
// <state>/<name>.lock. Leaves what was given as it is.
void resolveStationConfig(StationConfig& config);
// Where the station's lock lives, once resolved.
QString stationLockPath(const StationConfig& config);

// The device a port text stands for (a port number through the port map, a link resolved).
using PortDevice = std::function<QString(const QString& portText)>;
// Checks what every way of giving a station must hold: the names, at least one line, something
// to do, a listen address, one line per device. nullopt when all is well, else the reasons.
std::optional<QString> checkStationConfig(const StationConfig& config,
                                          const PortDevice& deviceOf = {});

// The description in the station file's own format, every default written out.
QString stationFileText(const StationConfig& config);

}  // namespace varendal
