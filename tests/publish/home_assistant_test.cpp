// What Home Assistant's MQTT discovery reads: the configs' fields, their topics and the state.
#include "home_assistant.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace varendal {
namespace {

QJsonObject parsed(const std::string& json) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
  return document.object();
}

// Every config: its own id, the station as the device, the station's status as availability.
void expectCommon(const QJsonObject& config, const char* uniqueId) {
  EXPECT_EQ(config.value("unique_id").toString(), QString::fromLatin1(uniqueId));
  const QJsonObject device = config.value("device").toObject();
  EXPECT_EQ(device.value("identifiers").toArray(), QJsonArray{"varendal_north"});
  EXPECT_EQ(device.value("name").toString(), QStringLiteral("Varendal station north"));
  EXPECT_EQ(device.value("sw_version").toString(), QStringLiteral("1.2.3"));
  const QJsonArray availability = config.value("availability").toArray();
  ASSERT_EQ(availability.size(), 1);
  const QJsonObject status = availability.first().toObject();
  EXPECT_EQ(status.value("topic").toString(), QStringLiteral("varendal/north/status"));
  EXPECT_EQ(status.value("payload_available").toString(), QStringLiteral("online"));
  EXPECT_EQ(status.value("payload_not_available").toString(), QStringLiteral("offline"));
}

TEST(HomeAssistant, EachValueIsASensorReadOffTheStateTopic) {
  const MqttTopics topics(QStringLiteral("north"));
  const struct {
    SensorValue value;
    const char* topic;
    const char* uniqueId;
    const char* valueTemplate;
  } kCases[] = {
      {SensorValue::X, "homeassistant/sensor/varendal_north/pier-2_x/config",
       "varendal_north_pier-2_x", "{{ value_json.x }}"},
      {SensorValue::Y, "homeassistant/sensor/varendal_north/pier-2_y/config",
       "varendal_north_pier-2_y", "{{ value_json.y }}"},
      {SensorValue::Tilt, "homeassistant/sensor/varendal_north/pier-2_tilt/config",
       "varendal_north_pier-2_tilt", "{{ value_json.tilt }}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.topic);
    EXPECT_EQ(homeAssistantValueConfigTopic(topics, "pier-2", c.value), c.topic);
    const QJsonObject config = parsed(homeAssistantValueConfig(topics, "pier-2", c.value, "1.2.3"));
    expectCommon(config, c.uniqueId);
    EXPECT_EQ(config.value("state_topic").toString(),
              QStringLiteral("varendal/north/pier-2/state"));
    EXPECT_EQ(config.value("value_template").toString(), QString::fromLatin1(c.valueTemplate));
    EXPECT_EQ(config.value("unit_of_measurement").toString(), QStringLiteral("°"));
    EXPECT_EQ(config.value("state_class").toString(), QStringLiteral("measurement"));
  }
}

TEST(HomeAssistant, EachAlarmKindIsAProblemReadOffItsAlarmTopic) {
  const MqttTopics topics(QStringLiteral("north"));
  const struct {
    AlarmKind kind;
    const char* topic;
    const char* uniqueId;
    const char* stateTopic;
  } kCases[] = {
      {AlarmKind::X, "homeassistant/binary_sensor/varendal_north/7_x_alarm/config",
       "varendal_north_7_x_alarm", "varendal/north/7/alarm/x"},
      {AlarmKind::Y, "homeassistant/binary_sensor/varendal_north/7_y_alarm/config",
       "varendal_north_7_y_alarm", "varendal/north/7/alarm/y"},
      {AlarmKind::Tilt, "homeassistant/binary_sensor/varendal_north/7_tilt_alarm/config",
       "varendal_north_7_tilt_alarm", "varendal/north/7/alarm/tilt"},
      {AlarmKind::Stale, "homeassistant/binary_sensor/varendal_north/7_stale_alarm/config",
       "varendal_north_7_stale_alarm", "varendal/north/7/alarm/stale"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.topic);
    EXPECT_EQ(homeAssistantAlarmConfigTopic(topics, "7", c.kind), c.topic);
    const QJsonObject config = parsed(homeAssistantAlarmConfig(topics, "7", c.kind, "1.2.3"));
    expectCommon(config, c.uniqueId);
    EXPECT_EQ(config.value("state_topic").toString(), QString::fromLatin1(c.stateTopic));
    EXPECT_EQ(config.value("value_template").toString(), QStringLiteral("{{ value_json.state }}"));
    EXPECT_EQ(config.value("payload_on").toString(), QStringLiteral("raised"));
    EXPECT_EQ(config.value("payload_off").toString(), QStringLiteral("cleared"));
    EXPECT_EQ(config.value("device_class").toString(), QStringLiteral("problem"));
  }
}

TEST(HomeAssistant, TheStateHoldsBothAxesAndTheirTilt) {
  const MqttTopics topics(QStringLiteral("north"));
  EXPECT_EQ(homeAssistantStateTopic(topics, "pier-2"), "varendal/north/pier-2/state");
  // 2026-12-24T10:00:00.020Z; x 3.00, y -4.00: tilt 5.00.
  EXPECT_EQ(homeAssistantStatePayload(1798106400020, {2, 0, 0, 300, -400, true}),
            R"({"t":"2026-12-24T10:00:00.020Z","x":3.00,"y":-4.00,"tilt":5.00})");
  EXPECT_EQ(homeAssistantStatePayload(1798106400020, {2, 0, 0, -5, 0, true}),
            R"({"t":"2026-12-24T10:00:00.020Z","x":-0.05,"y":0.00,"tilt":0.05})");
}

}  // namespace
}  // namespace varendal
