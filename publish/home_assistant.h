#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "alarm_event.h"
#include "measurement_frame.h"
#include "mqtt_topics.h"

namespace varendal {

// Home Assistant's MQTT discovery for a station: a config per sensor value (x, y and tilt, in
// degrees) and per watched alarm kind (a binary sensor of the problem class), retained under
// "homeassistant/<component>/varendal_<station>/<sensor>_<leaf>/config", the station as the
// device, its retained status topic as the availability. Names keep isValidName, so every
// id is a valid discovery id.

inline constexpr std::string_view kHomeAssistantPrefix = "homeassistant";

enum class SensorValue { X, Y, Tilt };
std::string_view sensorValueWord(SensorValue value);  // "x", "y", "tilt"

// The sensor's latest values, retained: "varendal/<station>/<sensor>/state".
std::string homeAssistantStateTopic(const MqttTopics& topics, std::string_view sensor);
// {"t":"2026-12-24T10:00:00.020Z","x":1.23,"y":-4.56,"tilt":4.72}; tilt is the angle of both
// axes together, as the tilt alarm takes it.
std::string homeAssistantStatePayload(std::int64_t ms, const Measurement& m);

std::string homeAssistantValueConfigTopic(const MqttTopics& topics, std::string_view sensor,
                                          SensorValue value);
std::string homeAssistantAlarmConfigTopic(const MqttTopics& topics, std::string_view sensor,
                                          AlarmKind kind);
// The configs as JSON; version goes in the device's software version.
std::string homeAssistantValueConfig(const MqttTopics& topics, std::string_view sensor,
                                     SensorValue value, std::string_view version);
std::string homeAssistantAlarmConfig(const MqttTopics& topics, std::string_view sensor,
                                     AlarmKind kind, std::string_view version);

}  // namespace varendal
