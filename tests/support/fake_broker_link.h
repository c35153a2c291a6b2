#pragma once

#include <QString>
#include <algorithm>
#include <vector>

#include "broker_link.h"

namespace varendal {

// A broker link for tests: every call kept in the order it came, the state as the test sets it.
class FakeBrokerLink : public BrokerLink {
 public:
  struct MeasurementCall {
    QString sensor;
    std::int64_t ms = 0;
    std::int64_t run = 0;
    std::uint64_t n = 0;
    Measurement measurement;
  };
  struct AlarmCall {
    QString sensor;
    AlarmEvent event;
    bool cleared = false;  // the retained topic removed (clearAlarm), event.kind tells which
  };
  struct HealthCall {
    QString sensor;
    HealthFigures figures;
  };

  void publishMeasurement(const QString& sensor, std::int64_t ms, std::int64_t run, std::uint64_t n,
                          const Measurement& m) override {
    measurements.push_back({sensor, ms, run, n, m});
  }
  void publishAlarm(const QString& sensor, const AlarmEvent& event) override {
    alarms.push_back({sensor, event, false});
  }
  void clearAlarm(const QString& sensor, AlarmKind kind) override {
    AlarmEvent event;
    event.kind = kind;
    alarms.push_back({sensor, event, true});
  }
  void publishHealth(const QString& sensor, const HealthFigures& figures, std::int64_t) override {
    health.push_back({sensor, figures});
  }
  BrokerState state() const override { return brokerState; }
  void publishRetainedNow(const std::string& topic, const std::string& payload) override {
    retained.emplace_back(topic, payload);
  }
  QStringList takeNotices() override {
    QStringList taken;
    taken.swap(notices);
    return taken;
  }

  std::vector<MeasurementCall> measurements;
  std::vector<std::pair<std::string, std::string>> retained;  // topic, payload
  std::vector<AlarmCall> alarms;
  std::vector<HealthCall> health;
  BrokerState brokerState;
  QStringList notices;  // handed out by the next takeNotices
};

}  // namespace varendal
