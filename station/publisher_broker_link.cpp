#include "publisher_broker_link.h"

#include "publisher_thread.h"

namespace varendal {

namespace {

// The station's broker: the publisher on a thread of its own. Every call only hands its
// message over; the figures are read without waiting for that thread.
class PublisherBrokerLink : public BrokerLink {
 public:
  explicit PublisherBrokerLink(std::unique_ptr<PublisherThread> publisher)
      : m_publisher(std::move(publisher)) {
    // Heard on the caller's thread, where takeNotices is called.
    QObject::connect(m_publisher.get(), &PublisherThread::noticeOccurred, m_publisher.get(),
                     [this](const QString& text) { m_notices << text; });
    m_publisher->start();
  }
  // "offline" said, what waits handed to the queue, the thread ended.
  ~PublisherBrokerLink() override {
    // A thread held by a lookup or the network still works on the publisher: it is left to
    // the program's end, which then no longer waits for it.
    if (!m_publisher->stop(PublisherThread::kStopWait)) (void)m_publisher.release();
  }
  std::optional<QString> finish() override {
    if (m_publisher->stop(PublisherThread::kStopWait)) return std::nullopt;
    return QStringLiteral(
               "the broker's thread did not end within %1 s (a name lookup or the network "
               "hangs): left without its goodbye; what the queue holds is sent at the next start")
        .arg(PublisherThread::kStopWait.count() / 1000);
  }

  void publishMeasurement(const QString& sensor, std::int64_t ms, std::int64_t, std::uint64_t n,
                          const Measurement& m) override {
    // The run is the publisher's own, given to it from the pipeline's when it was made.
    m_publisher->publishMeasurement(sensor.toStdString(), m, ms, n);
  }
  void publishAlarm(const QString& sensor, const AlarmEvent& event) override {
    m_publisher->publishAlarm(sensor.toStdString(), event);
  }
  void clearAlarm(const QString& sensor, AlarmKind kind) override {
    m_publisher->clearAlarmTopic(sensor.toStdString(), kind);
  }
  void publishHealth(const QString& sensor, const HealthFigures& figures,
                     std::int64_t ms) override {
    m_publisher->publishHealth(sensor.toStdString(), figures, ms);
  }
  void publishRetainedNow(const std::string& topic, const std::string& payload) override {
    m_publisher->publishRetainedNow(topic, payload);
  }
  BrokerState state() const override {
    const PublisherFigures f = m_publisher->figures();
    return {f.connected, f.queued, f.dropped, f.unqueued, f.syncFailures, f.lastError, f.refusal};
  }
  QStringList takeNotices() override {
    QStringList notices;
    notices.swap(m_notices);
    return notices;
  }

 private:
  std::unique_ptr<PublisherThread> m_publisher;
  QStringList m_notices;
};

}  // namespace

std::unique_ptr<BrokerLink> makePublisherBrokerLink(const PublisherOptions& options,
                                                    QString& error) {
  PublisherThreadStart made = PublisherThread::create(options);
  if (!made.publisher) {
    error = made.error;
    return nullptr;
  }
  return std::make_unique<PublisherBrokerLink>(std::move(made.publisher));
}

}  // namespace varendal
