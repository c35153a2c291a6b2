#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>

#include "alarm_event.h"
#include "disk_queue.h"
#include "measurement_frame.h"
#include "mqtt_payloads.h"
#include "mqtt_topics.h"
#include "publisher_options.h"

struct mosquitto;

namespace varendal {

class MqttPublisher;

struct PublisherStart {
  std::unique_ptr<MqttPublisher> publisher;
  QString error;   // the queue could not be opened
  QString notice;  // what the queue repaired on opening
};

// Publishes a station's measurements, alarms, health and status to an MQTT broker, driven by
// libmosquitto on the Qt event loop of the thread it lives in (socket notifiers and timers,
// no thread of its own). Measurements and alarms go through the disk queue: sent oldest first
// with a bounded number in flight, taken off the queue in order as the broker acknowledges
// them, so an unreachable broker or a restart loses none. Reconnects with a growing delay.
class MqttPublisher : public QObject {
  Q_OBJECT

 public:
  // Opens the queue in options.queueDirectory; start() then connects.
  static PublisherStart create(const PublisherOptions& options, QObject* parent = nullptr);
  MqttPublisher(const PublisherOptions& options, std::unique_ptr<DiskQueue> queue,
                QObject* parent = nullptr);
  ~MqttPublisher() override;

  void start();
  // Says "offline", leaves the broker and stops reconnecting; waits at most a second or two.
  void stop();

  void publishMeasurement(const Measurement& m, std::int64_t ms, std::uint64_t n);
  void publishAlarm(const AlarmEvent& event);
  // Sent only while connected: an old health figure is worth nothing later.
  void publishHealth(std::uint8_t address, const HealthFigures& figures, std::int64_t ms);

  bool isConnected() const { return m_connected; }
  std::uint64_t queuedCount() const { return m_queue->queuedCount(); }
  // Messages lost: dropped from the full queue, or not written to it.
  std::uint64_t droppedCount() const { return m_queue->droppedCount() + m_appendFailures; }
  std::uint64_t reconnectCount() const { return m_reconnects; }
  const QString& lastError() const { return m_lastError; }
  const MqttTopics& topics() const { return m_topics; }

 signals:
  void connectedChanged(bool connected);
  void queuedChanged(std::uint64_t queued);
  void droppedChanged(std::uint64_t dropped);
  // The broker refused or cannot be reached, or the queue cannot be written; said once until
  // the text changes. Never holds the password.
  void errorOccurred(const QString& text);

 private:
  struct InFlight {
    std::uint64_t index;
    bool acked;
  };

  static void onConnect(mosquitto*, void* self, int rc);
  static void onDisconnect(mosquitto*, void* self, int rc);
  static void onPublish(mosquitto*, void* self, int mid);

  void connectToBroker();
  void enqueue(const std::string& topic, const std::string& payload, int qos, bool retain);
  void noteLoopResult(int rc);
  void service();
  void becameConnected();
  void lost(const QString& why);
  void teardown();
  void fillWindow();
  // Called from libmosquitto's callback too: touches only the window and the queue.
  void acknowledge(int mid);
  void tellCounts();
  void updateWriteNotifier();
  void scheduleReconnect();
  void report(const QString& text);
  QString brokerName() const;
  QString loopError(int rc) const;

  PublisherOptions m_options;
  std::unique_ptr<DiskQueue> m_queue;
  MqttTopics m_topics;
  QByteArray m_clientId;

  mosquitto* m_mosq = nullptr;
  QPointer<QSocketNotifier> m_readNotifier;
  QPointer<QSocketNotifier> m_writeNotifier;
  QTimer m_miscTimer;
  QTimer m_reconnectTimer;
  QTimer m_connectTimer;
  int m_backoffMs = 0;

  bool m_started = false;
  bool m_stopping = false;
  bool m_connected = false;
  bool m_everConnected = false;
  std::uint64_t m_reconnects = 0;
  std::uint64_t m_appendFailures = 0;
  std::uint64_t m_droppedTold = 0;
  std::uint64_t m_queuedTold = 0;
  QString m_lastError;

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
