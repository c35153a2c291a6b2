#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "alarm_monitor.h"
#include "axis_pair.h"
#include "mqtt_publisher.h"
#include "publish_options.h"
#include "receive_cycle.h"

namespace varendal {

class BusMonitor;
class RecordWriter;
class Session;

// Hands what the program reads to the MQTT publisher, as the window and the headless recorder
// both wire it: every accepted frame as a measurement, health figures per address every 10 s,
// and the alarms the monitor raises and clears, which also go into the record's events.
//
// Made after the record feed of the same session: its slot then runs after the row is
// written, and n is that row's number. Frames not in the record (no record, the bus window)
// are numbered by a counter of the feed's own, from 1.
class PublishFeed : public QObject {
  Q_OBJECT

 public:
  static constexpr int kHealthIntervalMs = 10000;
  static constexpr int kAlarmLookMs = 500;

  // The publisher, the session and the record (nullptr without one) must outlive the feed.
  // nowMs gives UTC milliseconds, for the alarms' times.
  PublishFeed(MqttPublisher& publisher, Session& session, RecordWriter* record,
              const AlarmThresholds& thresholds, std::function<std::int64_t()> nowMs);
  // Without a session: fed only by follow(), as the headless bus is.
  PublishFeed(MqttPublisher& publisher, RecordWriter* record, const AlarmThresholds& thresholds,
              std::function<std::int64_t()> nowMs);

  // The bus window's credited frames too, and its polling as output asked. recorded: the
  // monitor's frames are written to the record before this feed sees them, so n is the row's.
  void follow(BusMonitor& monitor, bool recorded = false);
  // The operator's relative zero in degrees: the limits are held against angle − reference,
  // as the shown values are. What is published keeps the sensor's own angles.
  void setReference(const std::optional<AxisPair>& reference);
  // The relative zero the window keeps for this device, if any.
  void useKeptReference(const QString& devicePath);
  const std::optional<AxisPair>& reference() const { return m_reference; }
  // Looks for silent addresses and sends the health figures; tests call them directly.
  void lookForStale();
  void sendHealth();

  MqttPublisher& publisher() { return m_publisher; }
  // "mqtt 已连接, 0 queued, 0 dropped"
  QString statusText() const;
  // "超限" while a limit alarm is raised, else "无数据" while a stale one is, else empty.
  QString alarmText() const;

 signals:
  // The broker's state, the queue's figures or an alarm changed.
  void changed();

 private:
  struct AddressFigures {
    std::uint64_t frames = 0;
    std::uint64_t framesAtHealth = 0;
    bool limit[3] = {false, false, false};  // x, y, tilt
    bool stale = false;
  };

  void onSessionFrame(const AcceptedFrame& frame);
  void publishFrame(const AcceptedFrame& frame, std::uint64_t n);
  void setOutputAsked(std::uint8_t address, bool asked);
  void handle(const std::vector<AlarmEvent>& events);

  MqttPublisher& m_publisher;
  Session* m_session = nullptr;
  RecordWriter* m_record;
  std::optional<AxisPair> m_reference;
  AlarmMonitor m_alarms;
  std::function<std::int64_t()> m_nowMs;
  std::uint64_t m_ownNumber = 0;
  std::uint64_t m_reconnects = 0;
  std::uint8_t m_askedAddress = 0;
  bool m_sessionAsked = false;
  std::vector<std::uint8_t> m_busAsked;
  std::map<std::uint8_t, AddressFigures> m_addresses;
  QTimer m_healthTimer;
  QTimer m_alarmTimer;
};

// The alarm as the record's events tell it: "address 2 x raised 0.51".
QString alarmEventDetail(const AlarmEvent& event);

}  // namespace varendal

namespace varendal {

// The publisher and its feed as the program makes them; error when the queue cannot be used.
struct PublishStart {
  std::unique_ptr<MqttPublisher> publisher;
  std::unique_ptr<PublishFeed> feed;
  QString error;
  QString notice;  // what the queue repaired on opening
};

// Made after the record feed (see PublishFeed); the publisher is started.
PublishStart startPublishing(const PublishSettings& settings, Session& session,
                             RecordWriter* record);
// Without a session, for a feed that follows a bus monitor.
PublishStart startPublishing(const PublishSettings& settings, RecordWriter* record);

// Tells a started publisher's errors and each change of its connection ("mqtt 已连接",
// "mqtt 未连接") as lines, for as long as context lives.
void sayBrokerLines(const PublishStart& started, QObject* context,
                    const std::function<void(const QString&)>& say);

}  // namespace varendal
