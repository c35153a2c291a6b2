/*
 * Collects messages on libmosquitto's thread while the test reads copies from its own. The
 * constructor returns before the connection stands, so a test has to wait for the subscription
 * count before it relies on delivery.
 */
#include "mqtt_test_subscriber.h"

#include <mosquitto.h>

namespace varendal {

MqttTestSubscriber::MqttTestSubscriber(int port, std::vector<std::string> topics,
                                       std::optional<std::pair<QString, QString>> user)
    : m_topics(std::move(topics)) {
  mosquitto_lib_init();
  // A clean session: the broker forgets the subscriptions at a disconnect, so onConnect makes them
  // anew. The last argument comes back as self in the callbacks.
  m_mosq = mosquitto_new(nullptr, true, this);
  mosquitto_connect_callback_set(m_mosq, &MqttTestSubscriber::onConnect);
  mosquitto_subscribe_callback_set(m_mosq, &MqttTestSubscriber::onSubscribe);
  mosquitto_message_callback_set(m_mosq, &MqttTestSubscriber::onMessage);
  // A steady one second between reconnect attempts, with no backoff.
  mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
  if (user) {
    mosquitto_username_pw_set(m_mosq, user->first.toUtf8().constData(),
                              user->second.toUtf8().constData());
  }
  mosquitto_connect_async(m_mosq, "127.0.0.1", port, 30);
  mosquitto_loop_start(m_mosq);
}

MqttTestSubscriber::~MqttTestSubscriber() {
  mosquitto_disconnect(m_mosq);
  // Its thread ends by itself once it sees the disconnect.
  mosquitto_loop_stop(m_mosq, false);
  // Comes after the thread has been joined, so no callback can still use this object.
  mosquitto_destroy(m_mosq);
}

void MqttTestSubscriber::onConnect(mosquitto* mosq, void* self, int rc) {
  if (rc != 0) return;
  for (const std::string& topic : static_cast<MqttTestSubscriber*>(self)->m_topics) {
    mosquitto_subscribe(mosq, nullptr, topic.c_str(), 1);
  }
}

// Runs once per confirmed topic: two topics give 2, and 4 after one reconnect.
void MqttTestSubscriber::onSubscribe(mosquitto*, void* self, int, int, const int*) {
  ++static_cast<MqttTestSubscriber*>(self)->m_subscriptions;
}

// Copies topic and payload, since the library frees the message after the callback; the payload
// goes by length because it may hold zero bytes.
void MqttTestSubscriber::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto* subscriber = static_cast<MqttTestSubscriber*>(self);
  std::lock_guard lock(subscriber->m_mutex);
  subscriber->m_messages.push_back(
      {message->topic,
       std::string(static_cast<const char*>(message->payload), std::size_t(message->payloadlen)),
       message->retain});
}

std::vector<MqttTestSubscriber::Message> MqttTestSubscriber::messages() const {
  std::lock_guard lock(m_mutex);
  return m_messages;
}

std::vector<std::string> MqttTestSubscriber::payloads(const std::string& topic) const {
  std::lock_guard lock(m_mutex);
  std::vector<std::string> found;
  for (const Message& m : m_messages) {
    if (m.topic == topic) found.push_back(m.payload);
  }
  return found;
}

}  // namespace varendal
