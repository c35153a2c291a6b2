/*
 * Builds a station's topic strings: the status topic once in the constructor, the per-sensor ones
 * afresh on each call through perSensor().
 */
#include "mqtt_topics.h"

namespace varendal {

// m_status is built from m_station, so m_station has to stay declared before it in the class.
MqttTopics::MqttTopics(const QString& station)
    : m_station(station.toStdString()), m_status("varendal/" + m_station + "/status") {}

std::string MqttTopics::measurement(std::string_view sensor) const {
  return perSensor(sensor, "measurement");
}

std::string MqttTopics::health(std::string_view sensor) const {
  return perSensor(sensor, "health");
}

std::string MqttTopics::alarm(std::string_view sensor, AlarmKind kind) const {
  return perSensor(sensor, "alarm/") + std::string(alarmKindWord(kind));
}

std::string MqttTopics::perSensor(std::string_view sensor, std::string_view leaf) const {
  std::string topic = "varendal/" + m_station + "/";
  topic += sensor;
  topic += '/';
  topic += leaf;
  return topic;
}

}  // namespace varendal
