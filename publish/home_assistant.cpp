#include "home_assistant.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <charconv>
#include <cmath>

#include "mqtt_payloads.h"
#include "utc_time.h"

namespace varendal {

namespace {

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string nodeId(const MqttTopics& topics) { return "varendal_" + topics.station(); }

std::string uniqueId(const MqttTopics& topics, std::string_view sensor, std::string_view leaf) {
  return nodeId(topics) + "_" + std::string(sensor) + "_" + std::string(leaf);
}

std::string configTopic(const MqttTopics& topics, std::string_view component,
                        std::string_view sensor, std::string_view leaf) {
  return std::string(kHomeAssistantPrefix) + "/" + std::string(component) + "/" + nodeId(topics) +
         "/" + std::string(sensor) + "_" + std::string(leaf) + "/config";
}

// What every config of the station shares: the device and its availability.
QJsonObject common(const MqttTopics& topics, std::string_view sensor, std::string_view leaf,
                   std::string_view version) {
  QJsonObject device{
      {QStringLiteral("identifiers"), QJsonArray{text(nodeId(topics))}},
      {QStringLiteral("name"), QStringLiteral("Varendal station %1").arg(text(topics.station()))},
      {QStringLiteral("model"), QStringLiteral("tilt sensor station")},
      {QStringLiteral("sw_version"), text(version)},
  };
  QJsonObject availability{
      {QStringLiteral("topic"), text(topics.status())},
      {QStringLiteral("payload_available"), text(kStatusOnline)},
      {QStringLiteral("payload_not_available"), text(kStatusOffline)},
  };
  return QJsonObject{
      {QStringLiteral("name"), QStringLiteral("%1 %2").arg(text(sensor), text(leaf))},
      {QStringLiteral("unique_id"), text(uniqueId(topics, sensor, leaf))},
      {QStringLiteral("object_id"), text(uniqueId(topics, sensor, leaf))},
      {QStringLiteral("device"), device},
      {QStringLiteral("availability"), QJsonArray{availability}},
  };
}

std::string compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

std::string_view sensorValueWord(SensorValue value) {
  switch (value) {
    case SensorValue::X:
      return "x";
    case SensorValue::Y:
      return "y";
    case SensorValue::Tilt:
      return "tilt";
  }
  return "x";
}

std::string homeAssistantStateTopic(const MqttTopics& topics, std::string_view sensor) {
  return "varendal/" + topics.station() + "/" + std::string(sensor) + "/state";
}

std::string homeAssistantStatePayload(std::int64_t ms, const Measurement& m) {
  const double tilt = std::hypot(double(m.xCenti), double(m.yCenti)) / 100.0;
  char tiltText[32];
  const auto done =
      std::to_chars(tiltText, tiltText + sizeof tiltText, tilt, std::chars_format::fixed, 2);
  std::string payload = "{\"t\":\"" + formatUtcTime(ms) + "\"";
  payload += ",\"x\":" + formatAngle(m.xCenti, ".");
  payload += ",\"y\":" + formatAngle(m.yCenti, ".");
  payload += ",\"tilt\":" + std::string(tiltText, done.ptr) + "}";
  return payload;
}

std::string homeAssistantValueConfigTopic(const MqttTopics& topics, std::string_view sensor,
                                          SensorValue value) {
  return configTopic(topics, "sensor", sensor, sensorValueWord(value));
}

std::string homeAssistantAlarmConfigTopic(const MqttTopics& topics, std::string_view sensor,
                                          AlarmKind kind) {
  return configTopic(topics, "binary_sensor", sensor, std::string(alarmKindWord(kind)) + "_alarm");
}

std::string homeAssistantValueConfig(const MqttTopics& topics, std::string_view sensor,
                                     SensorValue value, std::string_view version) {
  const std::string_view word = sensorValueWord(value);
  QJsonObject config = common(topics, sensor, word, version);
  config.insert(QStringLiteral("state_topic"), text(homeAssistantStateTopic(topics, sensor)));
  config.insert(QStringLiteral("value_template"),
                QStringLiteral("{{ value_json.%1 }}").arg(text(word)));
  config.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("°"));
  config.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
  config.insert(QStringLiteral("suggested_display_precision"), 2);
  return compact(config);
}

std::string homeAssistantAlarmConfig(const MqttTopics& topics, std::string_view sensor,
                                     AlarmKind kind, std::string_view version) {
  QJsonObject config = common(topics, sensor, std::string(alarmKindWord(kind)) + "_alarm", version);
  // The alarm's own retained topic: {"t":…,"kind":…,"state":"raised|cleared","value":…}.
  config.insert(QStringLiteral("state_topic"), text(topics.alarm(sensor, kind)));
  config.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.state }}"));
  config.insert(QStringLiteral("payload_on"), QStringLiteral("raised"));
  config.insert(QStringLiteral("payload_off"), QStringLiteral("cleared"));
  config.insert(QStringLiteral("device_class"), QStringLiteral("problem"));
  return compact(config);
}

}  // namespace varendal
