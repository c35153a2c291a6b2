#include "publisher_broker_link.h"

#include "mqtt_publisher.h"

namespace varendal {

namespace {

// Interim: the publisher on the caller's thread, topics by address.
class PublisherBrokerLink : public BrokerLink {
 public:
  explicit PublisherBrokerLink(std::unique_ptr<MqttPublisher> publisher)
      : m_publisher(std::move(publisher)) {
    m_publisher->start();
  }
  ~PublisherBrokerLink() override { m_publisher->stop(); }

  void publishMeasurement(const QString&, std::int64_t ms, std::int64_t, std::uint64_t n,
                          const Measurement& m) override {
    m_publisher->publishMeasurement(m, ms, n);
  }
  void publishAlarm(const QString&, const AlarmEvent& event) override {
    m_publisher->publishAlarm(event);
  }
  void clearAlarm(const QString&, AlarmKind) override {}
  void publishHealth(const QString&, const HealthFigures&, std::int64_t) override {}
  BrokerState state() const override {
    return {m_publisher->isConnected(), m_publisher->queuedCount(), m_publisher->droppedCount(),
            m_publisher->lastError()};
  }

 private:
  std::unique_ptr<MqttPublisher> m_publisher;
};

}  // namespace

std::unique_ptr<BrokerLink> makePublisherBrokerLink(const PublisherOptions& options,
                                                    QString& error) {
  PublisherStart made = MqttPublisher::create(options);
  if (!made.publisher) {
    error = made.error;
    return nullptr;
  }
  return std::make_unique<PublisherBrokerLink>(std::move(made.publisher));
}

}  // namespace varendal
