// The broker link with Home Assistant's discovery: configs as sensors and watched kinds come
// and go, all again at each connection, and each sensor's state at most once an interval.
#include "home_assistant_link.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_broker_link.h"
#include "home_assistant.h"

namespace varendal {
namespace {

using namespace std::chrono_literals;

class HomeAssistantLinkTest : public ::testing::Test {
 protected:
  HomeAssistantLinkTest() {
    auto inner = std::make_unique<FakeBrokerLink>();
    m_fake = inner.get();
    m_link = std::make_unique<HomeAssistantLink>(std::move(inner), QStringLiteral("north"), 1000,
                                                 [this] { return m_now; });
  }
  void connect(bool up) {
    m_fake->brokerState.connected = up;
    m_link->lookAtConnection();
  }
  void frame(const char* sensor, std::int32_t xCenti = 100) {
    m_link->publishMeasurement(QString::fromLatin1(sensor), 1798106400020, 1, ++m_n,
                               {2, 0, 0, xCenti, 0, true});
  }
  // The payloads sent to a topic, in order.
  std::vector<std::string> sentTo(const std::string& topic) const {
    std::vector<std::string> payloads;
    for (const auto& [t, p] : m_fake->retained)
      if (t == topic) payloads.push_back(p);
    return payloads;
  }
  std::string alarmConfig(AlarmKind kind) const {
    return homeAssistantAlarmConfigTopic(m_topics, "pier", kind);
  }

  MqttTopics m_topics{QStringLiteral("north")};
  FakeBrokerLink* m_fake = nullptr;
  std::unique_ptr<HomeAssistantLink> m_link;
  std::chrono::steady_clock::time_point m_now{};
  std::uint64_t m_n = 0;
};

TEST_F(HomeAssistantLinkTest, TheStateGoesAtMostOnceAnIntervalWhileEveryFramePassesOn) {
  connect(true);
  const std::string state = homeAssistantStateTopic(m_topics, "pier");
  // Fifty frames a second for three seconds.
  for (int i = 0; i < 150; ++i) {
    frame("pier", i);
    frame("keel", i);
    m_now += 20ms;
  }
  EXPECT_EQ(m_fake->measurements.size(), 300u);
  // At 0, 1.00 and 2.00 s.
  const std::vector<std::string> sent = sentTo(state);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], homeAssistantStatePayload(1798106400020, {2, 0, 0, 0, 0, true}));
  EXPECT_EQ(sent[1], homeAssistantStatePayload(1798106400020, {2, 0, 0, 50, 0, true}));
  EXPECT_EQ(sentTo(homeAssistantStateTopic(m_topics, "keel")).size(), 3u);
}

TEST_F(HomeAssistantLinkTest, ASensorsValueConfigsGoWhenItIsSeenAndAgainAtEachConnection) {
  frame("pier");
  // Not connected: nothing could arrive.
  EXPECT_TRUE(m_fake->retained.empty() ||
              std::all_of(m_fake->retained.begin(), m_fake->retained.end(), [](const auto& r) {
                return r.first.find("/config") == std::string::npos;
              }));
  connect(true);
  for (const SensorValue value : {SensorValue::X, SensorValue::Y, SensorValue::Tilt}) {
    EXPECT_EQ(sentTo(homeAssistantValueConfigTopic(m_topics, "pier", value)),
              std::vector<std::string>{
                  homeAssistantValueConfig(m_topics, "pier", value, VARENDAL_VERSION)});
  }
  frame("keel");
  EXPECT_EQ(sentTo(homeAssistantValueConfigTopic(m_topics, "keel", SensorValue::Tilt)).size(), 1u);
  connect(false);
  connect(true);
  EXPECT_EQ(sentTo(homeAssistantValueConfigTopic(m_topics, "pier", SensorValue::X)).size(), 2u);
  EXPECT_EQ(sentTo(homeAssistantValueConfigTopic(m_topics, "keel", SensorValue::X)).size(), 2u);
}

TEST_F(HomeAssistantLinkTest, AKindNoLongerWatchedHasItsConfigRemoved) {
  connect(true);
  m_link->publishAlarm(QStringLiteral("pier"), {2, AlarmKind::X, AlarmState::Cleared, 0, 0});
  m_link->publishAlarm(QStringLiteral("pier"), {2, AlarmKind::X, AlarmState::Raised, 60, 0});
  m_link->clearAlarm(QStringLiteral("pier"), AlarmKind::Tilt);
  const std::string xConfig =
      homeAssistantAlarmConfig(m_topics, "pier", AlarmKind::X, VARENDAL_VERSION);
  // Once for the kind, not for each of its changes; the unwatched kind's removed.
  EXPECT_EQ(sentTo(alarmConfig(AlarmKind::X)), std::vector<std::string>{xConfig});
  EXPECT_EQ(sentTo(alarmConfig(AlarmKind::Tilt)), std::vector<std::string>{""});
  // The alarms themselves pass on.
  ASSERT_EQ(m_fake->alarms.size(), 3u);
  EXPECT_TRUE(m_fake->alarms[2].cleared);

  m_link->clearAlarm(QStringLiteral("pier"), AlarmKind::X);
  EXPECT_EQ(sentTo(alarmConfig(AlarmKind::X)), (std::vector<std::string>{xConfig, ""}));
  // A new connection tells the broker again, for a broker that lost its retained messages.
  connect(false);
  connect(true);
  EXPECT_EQ(sentTo(alarmConfig(AlarmKind::X)), (std::vector<std::string>{xConfig, "", ""}));
  EXPECT_EQ(sentTo(alarmConfig(AlarmKind::Tilt)), (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(sentTo(alarmConfig(AlarmKind::Stale)).empty());
}

}  // namespace
}  // namespace varendal
