#include "station_alarms.h"

#include <algorithm>
#include <cmath>

#include "broker_link.h"
#include "measurement_frame.h"
#include "station_record.h"

namespace varendal {

namespace {

constexpr AlarmKind kKinds[] = {AlarmKind::X, AlarmKind::Y, AlarmKind::Tilt, AlarmKind::Stale};

// The enum's value indexes the raised flags, so the kinds must number 0 to 3 as X, Y, Tilt, Stale:
// watched() lists them in that order, and windowText() reads flag 3 as the stale one.
int slot(AlarmKind kind) { return int(kind); }

bool watches(const AlarmThresholds& t, AlarmKind kind) {
  switch (kind) {
    case AlarmKind::X:
      return t.xCenti.has_value();
    case AlarmKind::Y:
      return t.yCenti.has_value();
    case AlarmKind::Tilt:
      return t.tiltCenti.has_value();
    case AlarmKind::Stale:
      return true;
  }
  return false;
}

}  // namespace

StationAlarms::StationAlarms(const MeasurementPipeline& pipeline, BrokerLink* broker,
                             StationRecord* record, NowMs nowMs, QObject* parent)
    : QObject(parent),
      m_pipeline(pipeline),
      m_broker(broker),
      m_record(record),
      m_nowMs(std::move(nowMs)),
      m_timer(this) {
  // Silence brings no frame that could trigger a check, so a timer has to look for it.
  m_timer.setInterval(kLookMs);
  connect(&m_timer, &QTimer::timeout, this, &StationAlarms::lookForStale);
  m_timer.start();
}

// Has to come before the line's first sensor is known, because of() hands the thresholds to a
// monitor once, when it makes it.
void StationAlarms::setThresholds(int line, const AlarmThresholds& thresholds) {
  m_thresholds[line] = thresholds;
}

void StationAlarms::changeThresholds(int line, const AlarmThresholds& thresholds) {
  m_thresholds[line] = thresholds;
  const std::int64_t now = m_nowMs();
  for (auto& [index, alarms] : m_sensors) {
    const StationSensor& sensor = m_pipeline.sensors().at(index);
    if (sensor.line != line) continue;
    std::vector<AlarmEvent> cleared;
    for (const AlarmKind kind : kKinds) {
      if (alarms.raised[std::size_t(slot(kind))])
        cleared.push_back(AlarmEvent{sensor.address, kind, AlarmState::Cleared, 0, now});
    }
    handle(sensor, cleared);
    alarms.monitor = AlarmMonitor(thresholds);
    sensorAdded(sensor);
    if (const auto asked = m_asked.find({line, sensor.address});
        asked != m_asked.end() && asked->second)
      handle(sensor, alarms.monitor.setOutputAsked(sensor.address, true, now));
  }
}

AlarmThresholds StationAlarms::thresholdsOf(int line) const {
  const auto found = m_thresholds.find(line);
  return found != m_thresholds.end() ? found->second : AlarmThresholds{};
}

// take() looks the reference up for each frame, so a change counts from the next one; nullopt
// takes it away.
void StationAlarms::setReference(int line, const std::optional<AxisPair>& reference) {
  m_references[line] = reference;
}

std::optional<AxisPair> StationAlarms::reference(int line) const {
  const auto found = m_references.find(line);
  return found != m_references.end() ? found->second : std::nullopt;
}

StationAlarms::SensorAlarms& StationAlarms::of(const StationSensor& sensor) {
  auto found = m_sensors.find(sensor.index);
  if (found == m_sensors.end())
    found = m_sensors.emplace(sensor.index, SensorAlarms{AlarmMonitor(thresholdsOf(sensor.line))})
                .first;
  return found->second;
}

// Gives the broker a starting state for each kind: Cleared for a watched one, while a kind without
// a threshold has its alarm removed.
void StationAlarms::sensorAdded(const StationSensor& sensor) {
  of(sensor);
  if (!m_broker) return;
  const AlarmThresholds thresholds = thresholdsOf(sensor.line);
  const std::int64_t now = m_nowMs();
  for (const AlarmKind kind : kKinds) {
    if (watches(thresholds, kind))
      m_broker->publishAlarm(sensor.name,
                             AlarmEvent{sensor.address, kind, AlarmState::Cleared, 0, now});
    else
      m_broker->clearAlarm(sensor.name, kind);
  }
}

void StationAlarms::setOutputAsked(int line, const std::vector<std::uint8_t>& addresses,
                                   bool asked) {
  const std::int64_t now = m_nowMs();
  for (const std::uint8_t address : addresses) {
    m_asked[{line, address}] = asked;
    // A const registry: the pipeline declares the sensors of a line before asking.
    const SensorRegistry& sensors = m_pipeline.sensors();
    for (int i = 0; i < sensors.count(); ++i) {
      const StationSensor& sensor = sensors.at(i);
      if (sensor.line != line || sensor.address != address) continue;
      handle(sensor, of(sensor).monitor.setOutputAsked(address, asked, now));
    }
  }
}

void StationAlarms::take(const StationFrame& frame) {
  Measurement shown = frame.frame.measurement;
  // Only the copy is shifted, so the other sinks still get the frame as measured. A reference x of
  // 1.25 is 125 hundredths and turns a reading of 300 into 175. lround matters because 0.29 *
  // 100.0 falls just below 29 in a double, and a plain cast would give 28.
  if (const std::optional<AxisPair> zero = reference(frame.sensor->line)) {
    shown.xCenti -= std::int32_t(std::lround(zero->x * 100.0));
    shown.yCenti -= std::int32_t(std::lround(zero->y * 100.0));
  }
  handle(*frame.sensor, of(*frame.sensor).monitor.onFrame(shown, frame.frame.ms));
}

void StationAlarms::lookForStale() {
  const std::int64_t now = m_nowMs();
  for (auto& [index, alarms] : m_sensors)
    handle(m_pipeline.sensors().at(index), alarms.monitor.onTime(now));
}

// changed() goes out once, after all the flags are set, so a listener that asks raised() sees the
// whole batch.
void StationAlarms::handle(const StationSensor& sensor, const std::vector<AlarmEvent>& events) {
  if (events.empty()) return;
  SensorAlarms& alarms = of(sensor);
  for (const AlarmEvent& event : events) {
    if (m_broker) m_broker->publishAlarm(sensor.name, event);
    if (m_record) m_record->writeEvent(RecordEvent::Alarm, alarmEventDetail(sensor, event));
    alarms.raised[std::size_t(slot(event.kind))] = event.state == AlarmState::Raised;
  }
  emit changed();
}

std::array<bool, 4> StationAlarms::watched(int line) const {
  const AlarmThresholds t = thresholdsOf(line);
  return {watches(t, AlarmKind::X), watches(t, AlarmKind::Y), watches(t, AlarmKind::Tilt),
          watches(t, AlarmKind::Stale)};
}

std::array<bool, 4> StationAlarms::raised(int sensorIndex) const {
  const auto found = m_sensors.find(sensorIndex);
  return found != m_sensors.end() ? found->second.raised : std::array<bool, 4>{};
}

// A crossed limit on any sensor outranks missing data: it returns at once, while a stale flag is
// only remembered until all sensors have been looked at.
QString StationAlarms::windowText() const {
  bool stale = false;
  for (const auto& [index, alarms] : m_sensors) {
    if (alarms.raised[0] || alarms.raised[1] || alarms.raised[2]) return QStringLiteral("超限");
    stale = stale || alarms.raised[3];
  }
  return stale ? QStringLiteral("无数据") : QString();
}

// A sensor named by its bare address is not named twice: "2" at address 2 gives "address 2", but
// "east-2" gives "sensor east-2 address 2".
QString alarmEventDetail(const StationSensor& sensor, const AlarmEvent& event) {
  const QString who =
      sensor.name == QString::number(sensor.address)
          ? QStringLiteral("address %1").arg(sensor.address)
          : QStringLiteral("sensor %1 address %2").arg(sensor.name).arg(sensor.address);
  return QStringLiteral("%1 %2 %3 %4")
      .arg(who, QString::fromLatin1(alarmKindWord(event.kind)),
           QString::fromLatin1(alarmStateWord(event.state)),
           QString::fromStdString(formatAngle(event.valueCenti)));
}

}  // namespace varendal
