/*
 * Turns each accepted frame into an MQTT measurement and an alarm check, and sends per-address
 * health figures on a timer. Frames from the session and from a followed bus monitor both pass
 * through publishFrame. Alarm events come from frames, from the half-second timer and from changes
 * in which output is asked; all end in handle, which publishes them and keeps the flags alarmText
 * reads. The row number is read back from the writer, so the row must be written before this
 * feed's slot runs. The functions at the end build the publisher, then its feed, and only then
 * start it.
 */
#include "publish_feed.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

#include "bus_monitor.h"
#include "command_frames.h"
#include "publish_options.h"
#include "record_writer.h"
#include "reference_store.h"
#include "session.h"

namespace varendal {

namespace {

// The slots follow the order of AddressFigures::limit. Every kind but X and Y lands in slot 2, so
// Stale must be sorted out before the call, as handle does; a further limit kind would need a slot
// of its own.
int limitSlot(AlarmKind kind) {
  switch (kind) {
    case AlarmKind::X:
      return 0;
    case AlarmKind::Y:
      return 1;
    default:
      return 2;
  }
}

// The sign is written apart because integer division loses it below one degree: -7 gives magnitude
// 7, then "-", 0 and the padded 07, so "-0.07".
QString centiText(std::int32_t centi) {
  const std::int32_t magnitude = centi < 0 ? -centi : centi;
  return QStringLiteral("%1%2.%3")
      .arg(centi < 0 ? QStringLiteral("-") : QString())
      .arg(magnitude / 100)
      .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

}  // namespace

PublishFeed::PublishFeed(MqttPublisher& publisher, Session& session, RecordWriter* record,
                         const AlarmThresholds& thresholds, std::function<std::int64_t()> nowMs)
    : PublishFeed(publisher, record, thresholds, std::move(nowMs)) {
  m_session = &session;
  connect(&session, &Session::frameAccepted, this, &PublishFeed::onSessionFrame);
  // Continuous output asked of the session's device: from then on a silence is an alarm,
  // until the operator closes the port (a device that vanished is still expected back).
  connect(&session, &Session::commandSent, this, [this](std::uint8_t code) {
    if (code != code::kContinuousOutput) return;
    // When the session now talks to another address, the earlier one is released first. Otherwise
    // it would stay marked as asked, and its silence would count as an alarm although nobody polls
    // it.
    if (m_sessionAsked && m_askedAddress != m_session->deviceAddress())
      setOutputAsked(m_askedAddress, false);
    m_sessionAsked = true;
    m_askedAddress = m_session->deviceAddress();
    setOutputAsked(m_askedAddress, true);
  });
  connect(&session, &Session::portClosed, this, [this] {
    // A port closed before continuous output was asked has nothing to withdraw, and m_askedAddress
    // holds no asked address then.
    if (!m_sessionAsked) return;
    m_sessionAsked = false;
    setOutputAsked(m_askedAddress, false);
  });
  connect(&session, &Session::portReconnected, this, [this] { ++m_reconnects; });
}

PublishFeed::PublishFeed(MqttPublisher& publisher, RecordWriter* record,
                         const AlarmThresholds& thresholds, std::function<std::int64_t()> nowMs)
    : m_publisher(publisher),
      m_record(record),
      m_alarms(thresholds),
      m_nowMs(std::move(nowMs)),
      m_healthTimer(this),
      m_alarmTimer(this) {
  // The three publisher signals carry different values, but changed() drops them: a listener reads
  // the current state through statusText and alarmText.
  connect(&publisher, &MqttPublisher::connectedChanged, this, &PublishFeed::changed);
  connect(&publisher, &MqttPublisher::queuedChanged, this, &PublishFeed::changed);
  connect(&publisher, &MqttPublisher::droppedChanged, this, &PublishFeed::changed);
  m_healthTimer.setInterval(kHealthIntervalMs);
  connect(&m_healthTimer, &QTimer::timeout, this, &PublishFeed::sendHealth);
  m_healthTimer.start();
  m_alarmTimer.setInterval(kAlarmLookMs);
  connect(&m_alarmTimer, &QTimer::timeout, this, &PublishFeed::lookForStale);
  m_alarmTimer.start();
}

void PublishFeed::follow(BusMonitor& monitor, bool recorded) {
  connect(&monitor, &BusMonitor::frameCredited, this,
          [this, recorded](const QString&, const AcceptedFrame& frame) {
            // The feed's own counter advances only when the record's number is not used, so its
            // numbers stay without gaps. A monitor followed as recorded still falls back to it
            // when there is no record.
            publishFrame(frame, recorded && m_record ? m_record->nextNumber() - 1 : ++m_ownNumber);
          });
  connect(&monitor, &BusMonitor::runningChanged, this, [this, &monitor](bool running) {
    // The addresses of the previous run are released from the feed's own copy, not from the
    // monitor, whose list may differ by now. This happens on start as well as on stop, so a
    // restart with other addresses leaves none of the old ones asked.
    for (const std::uint8_t address : m_busAsked) setOutputAsked(address, false);
    m_busAsked.clear();
    if (running) {
      m_busAsked = monitor.addresses();
      for (const std::uint8_t address : m_busAsked) setOutputAsked(address, true);
    }
  });
}

void PublishFeed::onSessionFrame(const AcceptedFrame& frame) {
  // The record feed has written the row by now, and used up its number.
  const std::uint64_t n = m_record ? m_record->nextNumber() - 1 : ++m_ownNumber;
  publishFrame(frame, n);
}

// The untouched measurement goes to the broker first; only the copy for the alarms is shifted.
// With a reference x of 1.25 degrees, an xCenti of 1300 is published as it is and checked as 1300
// - 125 = 1175.
void PublishFeed::publishFrame(const AcceptedFrame& frame, std::uint64_t n) {
  m_publisher.publishMeasurement(frame.measurement, frame.ms, n);
  ++m_addresses[frame.measurement.address].frames;
  Measurement shown = frame.measurement;
  if (m_reference) {
    // Rounding matters here: 0.29 * 100.0 is slightly below 29 in a double, and a plain cast would
    // give 28.
    shown.xCenti -= std::int32_t(std::lround(m_reference->x * 100.0));
    shown.yCenti -= std::int32_t(std::lround(m_reference->y * 100.0));
  }
  handle(m_alarms.onFrame(shown, frame.ms));
}

void PublishFeed::useKeptReference(const QString& devicePath) {
  setReference(ReferenceStore(ReferenceStore::defaultFile()).load(devicePath));
}

void PublishFeed::setReference(const std::optional<AxisPair>& reference) {
  m_reference = reference;
}

void PublishFeed::setOutputAsked(std::uint8_t address, bool asked) {
  // Changing what is asked can itself yield events, so the result goes through handle like that of
  // a frame.
  handle(m_alarms.setOutputAsked(address, asked, m_nowMs()));
}

void PublishFeed::lookForStale() { handle(m_alarms.onTime(m_nowMs())); }

void PublishFeed::sendHealth() {
  const std::int64_t now = m_nowMs();
  const double seconds = kHealthIntervalMs / 1000.0;
  // An address is in this map once it has sent a frame or had an alarm event, so a device that
  // fell silent keeps reporting, with a rate of 0.
  for (auto& [address, figures] : m_addresses) {
    HealthFigures health;
    health.frames = figures.frames;
    // The rate is the frames since the last call over the fixed interval, not over measured time:
    // 50 new frames give 50 / 10 = 5.0 per second. A call between two timer ticks still divides by
    // 10 and moves the baseline.
    health.rate = double(figures.frames - figures.framesAtHealth) / seconds;
    figures.framesAtHealth = figures.frames;
    // The session's line is the one whose drops are counted; the bus keeps its own rows.
    if (m_session && address == m_session->deviceAddress()) {
      const LinkCounters& counters = m_session->receiveCycle().counters();
      health.blocksDropped = counters.blocksDropped;
      health.bytesDropped = counters.bytesDropped;
      health.reconnects = m_reconnects;
    }
    m_publisher.publishHealth(address, health, now);
  }
}

void PublishFeed::handle(const std::vector<AlarmEvent>& events) {
  // The stale check runs twice a second and mostly finds nothing; returning here keeps changed()
  // from firing each time.
  if (events.empty()) return;
  for (const AlarmEvent& event : events) {
    m_publisher.publishAlarm(event);
    if (m_record) m_record->writeEvent(RecordEvent::Alarm, alarmEventDetail(event));
    AddressFigures& figures = m_addresses[event.address];
    const bool raised = event.state == AlarmState::Raised;
    // Stale has its own flag and must not reach limitSlot, which would put it in the tilt slot.
    // Any state other than Raised clears the flag.
    if (event.kind == AlarmKind::Stale)
      figures.stale = raised;
    else
      figures.limit[limitSlot(event.kind)] = raised;
  }
  emit changed();
}

QString PublishFeed::statusText() const {
  return QStringLiteral("mqtt %1, %2 queued, %3 dropped")
      .arg(m_publisher.isConnected() ? QStringLiteral("已连接") : QStringLiteral("未连接"))
      .arg(m_publisher.queuedCount())
      .arg(m_publisher.droppedCount());
}

QString PublishFeed::alarmText() const {
  bool stale = false;
  for (const auto& [address, figures] : m_addresses) {
    // A limit alarm at any address outranks a stale one at another. The stale flag is therefore
    // only gathered while looping, and decides after every address has been checked.
    if (std::any_of(std::begin(figures.limit), std::end(figures.limit), [](bool b) { return b; }))
      return QStringLiteral("超限");
    stale = stale || figures.stale;
  }
  return stale ? QStringLiteral("无数据") : QString();
}

QString alarmEventDetail(const AlarmEvent& event) {
  return QStringLiteral("address %1 %2 %3 %4")
      .arg(event.address)
      .arg(QString::fromLatin1(alarmKindWord(event.kind)))
      .arg(QString::fromLatin1(alarmStateWord(event.state)))
      .arg(centiText(event.valueCenti));
}

}  // namespace varendal

namespace varendal {

namespace {

PublishStart startWith(const PublishSettings& settings, Session* session, RecordWriter* record) {
  PublishStart start;
  PublisherStart made = MqttPublisher::create(settings.publisher);
  start.error = made.error;
  start.notice = made.notice;
  // On failure both pointers stay null and error tells why; the notice is passed on either way.
  if (!made.publisher) return start;
  start.publisher = std::move(made.publisher);
  auto nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
  // The feed keeps a reference to the publisher. Both live on the heap, so moving PublishStart
  // leaves it valid, and the feed, declared later in the struct, is destroyed first.
  start.feed =
      session ? std::make_unique<PublishFeed>(*start.publisher, *session, record,
                                              settings.thresholds, nowMs)
              : std::make_unique<PublishFeed>(*start.publisher, record, settings.thresholds, nowMs);
  // Started last, so the feed is already connected when the first connection or queue signal
  // comes.
  start.publisher->start();
  return start;
}

}  // namespace

PublishStart startPublishing(const PublishSettings& settings, Session& session,
                             RecordWriter* record) {
  return startWith(settings, &session, record);
}

PublishStart startPublishing(const PublishSettings& settings, RecordWriter* record) {
  // The null session picks the constructor without session slots; frames then arrive only after
  // follow() is called on the feed.
  return startWith(settings, nullptr, record);
}

void sayBrokerLines(const PublishStart& started, QObject* context,
                    const std::function<void(const QString&)>& say) {
  // Does nothing when the publisher could not be made; the caller has the reason in started.error.
  if (!started.publisher) return;
  QObject::connect(started.publisher.get(), &MqttPublisher::errorOccurred, context, say);
  QObject::connect(
      started.publisher.get(), &MqttPublisher::connectedChanged, context,
      [say](bool on) { say(on ? QStringLiteral("mqtt 已连接") : QStringLiteral("mqtt 未连接")); });
}

}  // namespace varendal
