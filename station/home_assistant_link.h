#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "broker_link.h"
#include "mqtt_topics.h"

namespace varendal {

// The broker link with Home Assistant's MQTT discovery on top: each sensor's x, y and tilt
// configs once the sensor is seen, a binary sensor's config per alarm kind while the kind is
// watched (removed when it no longer is), all sent again at each connection; and each sensor's
// retained state at most once every interval, so a recorder is not flooded by every frame.
// Everything else passes through to the link it wraps.
class HomeAssistantLink : public QObject, public BrokerLink {
  Q_OBJECT

 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  HomeAssistantLink(std::unique_ptr<BrokerLink> inner, const QString& station, int stateIntervalMs,
                    Clock clock = &std::chrono::steady_clock::now);

  void publishMeasurement(const QString& sensor, std::int64_t ms, std::int64_t run, std::uint64_t n,
                          const Measurement& m) override;
  void publishAlarm(const QString& sensor, const AlarmEvent& event) override;
  void clearAlarm(const QString& sensor, AlarmKind kind) override;
  void publishHealth(const QString& sensor, const HealthFigures& figures, std::int64_t ms) override;
  BrokerState state() const override { return m_inner->state(); }
  void publishRetainedNow(const std::string& topic, const std::string& payload) override {
    m_inner->publishRetainedNow(topic, payload);
  }
  QStringList takeNotices() override { return m_inner->takeNotices(); }
  std::optional<QString> finish() override { return m_inner->finish(); }

  // Looks whether the link came up; from the timer, tests call it directly.
  void lookAtConnection();

 private:
  struct Sensor {
    std::set<AlarmKind> watched;
    std::set<AlarmKind> unwatched;  // told not watched: its config is removed at each connection
    std::chrono::steady_clock::time_point lastState{};
    bool stateSent = false;
  };

  Sensor& sensor(const QString& name);
  void sendConfigs(const std::string& name, const Sensor& sensor);
  void sendAlarmConfig(const std::string& name, AlarmKind kind, bool watched);

  std::unique_ptr<BrokerLink> m_inner;
  MqttTopics m_topics;
  std::chrono::milliseconds m_interval;
  Clock m_clock;
  std::map<std::string, Sensor> m_sensors;
  bool m_connected = false;
  QTimer m_connectionWatch;
};

}  // namespace varendal
