#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

#include "alarm_event.h"
#include "measurement_frame.h"
#include "mqtt_payloads.h"

namespace varendal {

// The broker's state as the station tells it.
struct BrokerState {
  bool connected = false;
  std::uint64_t queued = 0;
  std::uint64_t dropped = 0;
  std::uint64_t unqueued = 0;      // sent around the disk queue, which could not take them
  std::uint64_t syncFailures = 0;  // syncs of the queue's files that failed
  QString lastError;               // why it is not connected, or empty
  QString refusal;  // another live run of the station holds the broker: nothing is published
};

// What the station hands the broker. The publisher behind it works on a thread of its own, so
// each call only hands the message over and returns at once.
class BrokerLink {
 public:
  virtual ~BrokerLink() = default;
  virtual void publishMeasurement(const QString& sensor, std::int64_t ms, std::int64_t run,
                                  std::uint64_t n, const Measurement& m) = 0;
  // The alarm's present state on its retained topic of the kind.
  virtual void publishAlarm(const QString& sensor, const AlarmEvent& event) = 0;
  // Removes the retained message of a kind no longer watched.
  virtual void clearAlarm(const QString& sensor, AlarmKind kind) = 0;
  virtual void publishHealth(const QString& sensor, const HealthFigures& figures,
                             std::int64_t ms) = 0;
  virtual BrokerState state() const = 0;
  // A retained message on any topic, sent while connected and dropped while not (the caller
  // sends it again on the next connection); an empty payload removes the retained one.
  virtual void publishRetainedNow(const std::string& topic, const std::string& payload) {
    (void)topic;
    (void)payload;
  }
  // What went wrong on the way since the last call, for stderr and the record's events: the
  // queue's disk failing or damaged, a message that cannot be sent.
  virtual QStringList takeNotices() { return {}; }
  // Says goodbye and ends, waiting a bounded time for the broker's thread: what it left
  // undone then, told; nothing when all went.
  virtual std::optional<QString> finish() { return std::nullopt; }
};

}  // namespace varendal
