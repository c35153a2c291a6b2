#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "alarm_event.h"
#include "disk_queue.h"
#include "measurement_frame.h"
#include "mqtt_payloads.h"
#include "mqtt_topics.h"
#include "publisher_options.h"
#include "run_claim.h"

struct mosquitto;
struct mosquitto_message;

namespace varendal {

class MqttPublisher;

struct PublisherStart {
  std::unique_ptr<MqttPublisher> publisher;
  QString error;   // the station's name cannot be used, or the queue could not be opened
  QString notice;  // what the queue repaired or set aside on opening
};

// Publishes a station's measurements, alarms, health and status to an MQTT broker, driven by
// libmosquitto on the Qt event loop of the thread it lives in (socket notifiers and timers,
// no thread of its own: PublisherThread gives it one). Measurements and alarms go through the
// disk queue: sent oldest first with a bounded number in flight, taken off the queue in order
// as the broker acknowledges them, so an unreachable broker or a restart loses none.
// Reconnects with a growing delay.
class MqttPublisher : public QObject {
  Q_OBJECT

 public:
  // Checks the station's name and opens the queue in options.queueDirectory; start() then
  // connects.
  static PublisherStart create(const PublisherOptions& options, QObject* parent = nullptr);
  MqttPublisher(const PublisherOptions& options, std::unique_ptr<DiskQueue> queue,
                QObject* parent = nullptr);
  ~MqttPublisher() override;

  void start();
  // Says "offline", leaves the broker and stops reconnecting; waits at most a second or two.
  void stop();

  // sensor: the name the caller gives each sensor, one topic level ("2", "1-2", a configured
  // name), keeping isValidStationName's rule.
  void publishMeasurement(std::string_view sensor, const Measurement& m, std::int64_t ms,
                          std::uint64_t n);
  // The alarm's present state, retained on its kind's own topic.
  void publishAlarm(std::string_view sensor, const AlarmEvent& event);
  // Deletes the retained state of a kind no longer watched (an empty retained message).
  void clearAlarmTopic(std::string_view sensor, AlarmKind kind);
  // Sent only while connected: an old health figure is worth nothing later.
  void publishHealth(std::string_view sensor, const HealthFigures& figures, std::int64_t ms);
  // A retained message at QoS 1 on any topic, sent only while connected and not queued: the
  // caller sends it again on the next connection (a discovery config, a latest state). An
  // empty payload removes the retained one.
  void publishRetainedNow(std::string_view topic, std::string_view payload);

  // A message made elsewhere (the publisher's thread makes measurements on its caller's
  // thread), queued like the others.
  void publishPrepared(const std::string& topic, const std::string& payload, int qos, bool retain);
  // What the queue took last, as it was opened.
  std::optional<MeasurementKey> newestQueuedMeasurement() const {
    return m_queue->newestMeasurementAtOpen();
  }

  // The sensor named by its address, for callers that have not moved to names yet; to go.
  void publishMeasurement(const Measurement& m, std::int64_t ms, std::uint64_t n);
  void publishAlarm(const AlarmEvent& event);
  void publishHealth(std::uint8_t address, const HealthFigures& figures, std::int64_t ms);

  bool isConnected() const { return m_connected; }
  // Why it does not publish at all: another live run of the station holds the broker's
  // topics. Empty while it may; once set, the publisher has left the broker for good.
  const QString& refusal() const { return m_refusal; }
  std::uint64_t queuedCount() const { return m_queue->queuedCount(); }
  // Messages lost: dropped from the full queue, lost to its damage, not written to it, or
  // refused by the library as they cannot be sent (a topic with a wildcard, say).
  std::uint64_t droppedCount() const {
    return m_queue->droppedCount() + m_unqueuedDropped + m_unsendable;
  }
  // Messages the disk queue could not take (a full disk), sent directly or kept in memory
  // instead; and the syncs of the queue's files that failed.
  std::uint64_t unqueuedCount() const { return m_unqueuedCount; }
  std::uint64_t queueSyncFailures() const { return m_queue->syncFailureCount(); }
  std::uint64_t reconnectCount() const { return m_reconnects; }
  // Why the broker is not reached now (or the queue not written), empty while all is well.
  const QString& lastError() const { return m_lastError; }
  std::int64_t run() const { return m_run; }
  const MqttTopics& topics() const { return m_topics; }

 signals:
  void connectedChanged(bool connected);
  void queuedChanged(std::uint64_t queued);
  void droppedChanged(std::uint64_t dropped);
  // Every change of lastError(), to empty too. Queued: the first, found inside start(), comes
  // after start() returns, so a caller connected then hears it.
  void lastErrorChanged(const QString& text);
  // The same for each change to a text: the broker refused or cannot be reached, or the queue
  // cannot be written. Never holds the password.
  void errorOccurred(const QString& text);
  // Messages lost on the way, with their counts: damage found in the queue, a message the
  // library refuses to send. Queued like the errors.
  void noticeOccurred(const QString& text);

 private:
  // A message the disk queue could not take: in memory until the broker acknowledges it.
  struct Unqueued {
    std::string topic;
    std::string payload;
    int qos = 1;
    bool retain = false;
    bool sent = false;
    bool acked = false;
    int mid = 0;
  };
  struct InFlight {
    std::uint64_t index;  // the last index this entry stands for
    bool acked;
  };

  static void onConnect(mosquitto*, void* self, int rc);
  static void onDisconnect(mosquitto*, void* self, int rc);
  static void onPublish(mosquitto*, void* self, int mid);
  static void onSubscribe(mosquitto*, void* self, int mid, int, const int*);
  static void onMessage(mosquitto*, void* self, const ::mosquitto_message* message);
  // After the CONNACK: the station's retained status and run claim are read before anything
  // is published, so that a second station of the same name is told and publishes nothing.
  void beginCheck();
  void finishCheck();
  void refuse(const QString& why);
  // Ends the subscriptions and waits (a second at most) for the broker's answer: what it sent
  // before has then been read, so the goodbye that follows never meets a write of the
  // broker's to a closed socket, which would make it send the last will.
  void leaveSubscriptions();
  static void onUnsubscribe(mosquitto*, void* self, int mid);

  void connectToBroker();
  // The next address of the broker's name, looked up again once all were tried; empty when
  // the name cannot be looked up (told then).
  QString nextAddress();
  friend class PublisherWorker;
  // While on, publish calls only queue; turned off, what was queued goes out in one fill of
  // the window. For the publisher's thread, which hands on what waits in one go.
  void setBatching(bool on);
  void takeInAndSend();
  void enqueue(const std::string& topic, const std::string& payload, int qos, bool retain);
  void keepUnqueued(const QString& error, const std::string& topic, const std::string& payload,
                    int qos, bool retain);
  void sendUnqueued(std::size_t window);
  void queueTakesAgain();
  void requeueUnqueued();
  void tellSyncFailure();
  void noteLoopResult(int rc);
  void service();
  void becameConnected();
  void lost(const QString& why);
  void sendOut();
  void teardown();
  void fillWindow();
  // Called from libmosquitto's callback too: touches only the window and the queue.
  void acknowledge(int mid);
  void tellCounts();
  void tellQueueNotices();
  void updateWriteNotifier();
  void scheduleReconnect();
  void report(const QString& text);
  void notice(const QString& text);
  QString brokerName() const;
  QString loopError(int rc) const;

  PublisherOptions m_options;
  std::unique_ptr<DiskQueue> m_queue;
  MqttTopics m_topics;
  std::int64_t m_run;
  QByteArray m_clientId;

  mosquitto* m_mosq = nullptr;
  QPointer<QSocketNotifier> m_readNotifier;
  QPointer<QSocketNotifier> m_writeNotifier;
  QTimer m_miscTimer;
  QTimer m_reconnectTimer;
  QTimer m_connectTimer;
  int m_backoffMs = 0;
  std::vector<QString> m_addresses;  // of the broker's name, tried in turn
  std::size_t m_addressNext = 0;
  QStringList m_addressFailures;  // why each address tried so far failed

  bool m_started = false;
  bool m_stopping = false;
  bool m_connected = false;
  bool m_everConnected = false;
  bool m_batching = false;
  std::uint64_t m_reconnects = 0;
  std::deque<Unqueued> m_unqueued;
  std::unordered_set<int> m_unqueuedMid;
  std::size_t m_unqueuedInFlight = 0;
  std::uint64_t m_unqueuedCount = 0;
  std::uint64_t m_unqueuedDropped = 0;
  std::uint64_t m_unqueuedDroppedTold = 0;
  bool m_queueFailing = false;
  std::uint64_t m_queueFailures = 0;  // stretches begun since the last told
  QElapsedTimer m_queueToldAge;
  std::uint64_t m_unsendable = 0;
  std::uint64_t m_droppedTold = 0;
  std::uint64_t m_queuedTold = 0;
  QString m_lastError;
  QString m_refusal;
  RunClaim m_claim;  // this run's
  std::string m_claimTopic;
  bool m_checking = false;
  bool m_checkDone = false;
  int m_checkMid = -1;
  int m_leaveMid = -1;
  bool m_left = false;
  std::string m_seenStatus;
  std::optional<RunClaim> m_seenClaim;
  bool m_reassert = false;  // "offline" seen on the status while live: said "online" again

  // Told by libmosquitto's callbacks, acted on once its call has returned.
  bool m_connackSeen = false;
  int m_connackRc = 0;
  bool m_disconnectSeen = false;
  QString m_loopError;

  std::uint64_t m_sendNext = 0;
  std::deque<InFlight> m_inFlight;
  std::unordered_map<int, std::uint64_t> m_midIndex;
};

}  // namespace varendal
