#include "mqtt_topics.h"

#include "record_names.h"

namespace varendal {

MqttTopics::MqttTopics(const QString& station)
    : m_station(stationName(station).toStdString()),
      m_status("varendal/" + m_station + "/status") {}

std::string MqttTopics::measurement(std::uint8_t address) const {
  return perAddress(address, "measurement");
}

std::string MqttTopics::health(std::uint8_t address) const { return perAddress(address, "health"); }

std::string MqttTopics::alarm(std::uint8_t address) const { return perAddress(address, "alarm"); }

std::string MqttTopics::perAddress(std::uint8_t address, const char* leaf) const {
  return "varendal/" + m_station + "/" + std::to_string(address) + "/" + leaf;
}

}  // namespace varendal
