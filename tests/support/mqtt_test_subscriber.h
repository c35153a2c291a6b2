#pragma once

#include <QString>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace varendal {

// A subscriber that watches what reaches a broker, on libmosquitto's own thread so that it
// shares nothing with the publisher under test. Subscribes again after every reconnect.
class MqttTestSubscriber {
 public:
  struct Message {
    std::string topic;
    std::string payload;
    bool retained = false;
  };

  MqttTestSubscriber(int port, std::vector<std::string> topics,
                     std::optional<std::pair<QString, QString>> user = std::nullopt);
  ~MqttTestSubscriber();
  MqttTestSubscriber(const MqttTestSubscriber&) = delete;
  MqttTestSubscriber& operator=(const MqttTestSubscriber&) = delete;

  // Subscriptions the broker has confirmed, one per connection.
  int subscriptions() const { return m_subscriptions; }
  std::vector<Message> messages() const;
  // Payloads on one topic, in arrival order.
  std::vector<std::string> payloads(const std::string& topic) const;
  std::size_t count(const std::string& topic) const { return payloads(topic).size(); }

 private:
  static void onConnect(mosquitto*, void* self, int rc);
  static void onSubscribe(mosquitto*, void* self, int, int, const int*);
  static void onMessage(mosquitto*, void* self, const mosquitto_message* message);

  std::vector<std::string> m_topics;
  mosquitto* m_mosq = nullptr;
  std::atomic<int> m_subscriptions{0};
  mutable std::mutex m_mutex;
  std::vector<Message> m_messages;
};

}  // namespace varendal
