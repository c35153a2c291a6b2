#include "home_assistant_link.h"

#include "home_assistant.h"

namespace varendal {

namespace {

constexpr SensorValue kValues[] = {SensorValue::X, SensorValue::Y, SensorValue::Tilt};

}  // namespace

HomeAssistantLink::HomeAssistantLink(std::unique_ptr<BrokerLink> inner, const QString& station,
                                     int stateIntervalMs, Clock clock)
    : m_inner(std::move(inner)),
      m_topics(station),
      m_interval(stateIntervalMs),
      m_clock(std::move(clock)),
      m_connectionWatch(this) {
  // Configs sent while not connected are dropped: all of them go again when it comes up.
  m_connectionWatch.setInterval(250);
  connect(&m_connectionWatch, &QTimer::timeout, this, &HomeAssistantLink::lookAtConnection);
  m_connectionWatch.start();
}

void HomeAssistantLink::lookAtConnection() {
  const bool connected = m_inner->state().connected;
  if (connected == m_connected) return;
  m_connected = connected;
  if (!connected) return;
  for (const auto& [name, sensor] : m_sensors) sendConfigs(name, sensor);
}

HomeAssistantLink::Sensor& HomeAssistantLink::sensor(const QString& name) {
  const std::string key = name.toStdString();
  auto found = m_sensors.find(key);
  if (found == m_sensors.end()) {
    found = m_sensors.emplace(key, Sensor{}).first;
    if (m_connected) {
      for (const SensorValue value : kValues) {
        m_inner->publishRetainedNow(
            homeAssistantValueConfigTopic(m_topics, key, value),
            homeAssistantValueConfig(m_topics, key, value, VARENDAL_VERSION));
      }
    }
  }
  return found->second;
}

void HomeAssistantLink::sendConfigs(const std::string& name, const Sensor& sensor) {
  for (const SensorValue value : kValues) {
    m_inner->publishRetainedNow(homeAssistantValueConfigTopic(m_topics, name, value),
                                homeAssistantValueConfig(m_topics, name, value, VARENDAL_VERSION));
  }
  for (const AlarmKind kind : sensor.watched) sendAlarmConfig(name, kind, true);
  for (const AlarmKind kind : sensor.unwatched) sendAlarmConfig(name, kind, false);
}

void HomeAssistantLink::sendAlarmConfig(const std::string& name, AlarmKind kind, bool watched) {
  m_inner->publishRetainedNow(
      homeAssistantAlarmConfigTopic(m_topics, name, kind),
      watched ? homeAssistantAlarmConfig(m_topics, name, kind, VARENDAL_VERSION) : std::string());
}

void HomeAssistantLink::publishMeasurement(const QString& name, std::int64_t ms, std::int64_t run,
                                           std::uint64_t n, const Measurement& m) {
  m_inner->publishMeasurement(name, ms, run, n, m);
  Sensor& s = sensor(name);
  const auto now = m_clock();
  if (s.stateSent && now - s.lastState < m_interval) return;
  s.stateSent = true;
  s.lastState = now;
  m_inner->publishRetainedNow(homeAssistantStateTopic(m_topics, name.toStdString()),
                              homeAssistantStatePayload(ms, m));
}

void HomeAssistantLink::publishAlarm(const QString& name, const AlarmEvent& event) {
  m_inner->publishAlarm(name, event);
  Sensor& s = sensor(name);
  if (s.watched.insert(event.kind).second) {
    s.unwatched.erase(event.kind);
    if (m_connected) sendAlarmConfig(name.toStdString(), event.kind, true);
  }
}

void HomeAssistantLink::clearAlarm(const QString& name, AlarmKind kind) {
  m_inner->clearAlarm(name, kind);
  Sensor& s = sensor(name);
  s.watched.erase(kind);
  if (s.unwatched.insert(kind).second && m_connected)
    sendAlarmConfig(name.toStdString(), kind, false);
}

void HomeAssistantLink::publishHealth(const QString& name, const HealthFigures& figures,
                                      std::int64_t ms) {
  m_inner->publishHealth(name, figures, ms);
}

}  // namespace varendal
