#include "station_options.h"

#include "headless_texts.h"

namespace varendal {

StationConfig stationOfOptions(const AppOptions& options) {
  StationConfig config;
  config.name = options.station;
  config.recordDirectory = options.recordDirectory;
  config.recordMaxBytes = options.recordMaxBytes;
  config.recordRetention = options.recordRetention;
  config.publish = options.publish.enabled;
  config.publisher = options.publish.publisher;
  // The queue holds the lock too: one process per queue is one process per station's broker.
  if (config.publish) config.stateDirectory = config.publisher.queueDirectory;
  config.httpListen = options.httpListen;
  LineConfig line;
  line.name = QStringLiteral("line");
  line.port = kHeadlessPort;
  line.baud = options.baud.value_or(kHeadlessDefaultBaud);
  if (!options.busAddresses.empty()) {
    line.kind = LineConfig::Kind::Bus;
    line.bus = options.busAddresses;
    line.busWaitMs = options.busWaitMs;
  } else {
    line.speed = options.speed;
    line.address = options.address;
  }
  line.alarm = options.publish.thresholds;
  config.lines.push_back(std::move(line));
  return config;
}

}  // namespace varendal
