#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "alarm_event.h"
#include "handover_spool.h"
#include "measurement_frame.h"
#include "mqtt_payloads.h"
#include "mqtt_topics.h"
#include "publisher_options.h"

namespace varendal {

class PublisherThread;
class PublisherWorker;

struct PublisherThreadStart {
  std::unique_ptr<PublisherThread> publisher;
  QString error;   // as MqttPublisher::create tells it: the station's name, the queue
  QString notice;  // what the queue repaired or set aside on opening
};

// The publisher's figures as the caller's thread last heard them.
struct PublisherFigures {
  bool connected = false;
  std::uint64_t queued = 0;
  std::uint64_t dropped = 0;
  std::uint64_t reconnects = 0;
  std::uint64_t unqueued = 0;      // went around the disk queue, which could not take them
  std::uint64_t syncFailures = 0;  // syncs of the queue's files that failed
  QString lastError;
  QString refusal;  // another live run of the station holds the broker: nothing is published
};

// An MqttPublisher on a thread of its own, so that nothing of MQTT ever runs on the caller's
// thread, which polls serial lines every 3 ms: not the name lookup inside the connect, not
// the socket, not the queue's writes and syncs, not the second or two of saying goodbye.
// The publish calls hand their request over and return at once; every request reaches the
// queue, in the order given (an unbounded hand-over; the thread is woken for the first after
// a quiet spell, then takes what came every 100 ms while more keep coming). The
// figures are read without waiting for the thread, and their changes come as signals on the
// caller's thread.
class PublisherThread : public QObject {
  Q_OBJECT

 public:
  // Makes the publisher inside the thread and waits for it: a station's name or a queue that
  // cannot be used fails here, with the publisher's own text. The caller is its one owner (no
  // QObject parent beside the unique_ptr).
  static PublisherThreadStart create(const PublisherOptions& options);
  ~PublisherThread() override;

  // Connects, in the thread.
  void start();
  // Hands on what waits, says "offline", leaves the broker and ends the thread; returns once
  // it has (a second or two at most), true, or false once atMost has passed while the thread
  // is held (a name lookup or a network that hangs). The publish calls do nothing after it.
  // A thread so held is never waited for again: its owner then keeps this object alive, as
  // the thread still works on it, and lets the program end.
  bool stop(std::chrono::milliseconds atMost = std::chrono::hours(24 * 365));
  static constexpr std::chrono::milliseconds kStopWait{5000};

  void publishMeasurement(std::string sensor, const Measurement& m, std::int64_t ms,
                          std::uint64_t n);
  void publishAlarm(std::string sensor, const AlarmEvent& event);
  void clearAlarmTopic(std::string sensor, AlarmKind kind);
  void publishHealth(std::string sensor, const HealthFigures& figures, std::int64_t ms);
  // MqttPublisher::publishRetainedNow in the thread.
  void publishRetainedNow(std::string topic, std::string payload);

  PublisherFigures figures() const;
  bool isConnected() const { return m_connected.load(std::memory_order_relaxed); }
  std::uint64_t queuedCount() const { return m_queued.load(std::memory_order_relaxed); }
  std::uint64_t droppedCount() const { return m_dropped.load(std::memory_order_relaxed); }
  std::uint64_t reconnectCount() const { return m_reconnects.load(std::memory_order_relaxed); }
  QString lastError() const;
  std::int64_t run() const { return m_run; }

  // The request as handed over; public for the worker in the thread.
  struct Request {
    enum class Kind { Measurement, Alarm, ClearAlarm, Health, RetainedNow };
    Kind kind = Kind::Measurement;
    std::string sensor;
    Measurement measurement;
    AlarmEvent alarm;
    HealthFigures health;
    std::int64_t ms = 0;
    std::uint64_t n = 0;
    std::string topic;    // a measurement's, made on the caller's thread; RetainedNow's
    std::string payload;  // as the hand-over file holds it; RetainedNow's
  };

 signals:
  void connectedChanged(bool connected);
  // Twice a second at most while the count moves: it moves with every message.
  void queuedChanged(std::uint64_t queued);
  void droppedChanged(std::uint64_t dropped);
  void lastErrorChanged(const QString& text);
  void errorOccurred(const QString& text);
  void noticeOccurred(const QString& text);

 private:
  friend class PublisherWorker;

  PublisherThread() = default;
  void hand(Request&& request);
  // In the thread: what was handed over since the last call.
  // Returns the hand-over file retired meanwhile (to be emptied once the requests are
  // queued), or -1.
  int takeRequests(std::vector<Request>& into);

  QThread m_thread;
  std::unique_ptr<PublisherWorker> m_worker;
  std::int64_t m_run = 0;

  std::optional<MqttTopics> m_topics;

  std::mutex m_requestMutex;
  std::vector<Request> m_requests;
  // Each measurement also in a file as it is handed over: a kill loses none of them.
  HandoverSpool m_spool;
  bool m_wakeSent = false;
  bool m_open = false;  // between create and stop
  bool m_held = false;  // a stop gave up on the thread

  std::atomic<bool> m_connected{false};
  std::atomic<std::uint64_t> m_queued{0};
  std::atomic<std::uint64_t> m_dropped{0};
  std::atomic<std::uint64_t> m_reconnects{0};
  std::atomic<std::uint64_t> m_unqueued{0};
  std::atomic<std::uint64_t> m_syncFailures{0};
  mutable std::mutex m_errorMutex;
  QString m_lastError;
  QString m_refusal;
};

}  // namespace varendal
