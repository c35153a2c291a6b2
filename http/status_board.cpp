#include "status_board.h"

#include <algorithm>
#include <map>

namespace varendal {

const char* alarmKindName(int kind) {
  static const char* const kNames[kAlarmKinds] = {"x", "y", "tilt", "stale"};
  return kind >= 0 && kind < kAlarmKinds ? kNames[kind] : "";
}

const char* sensorKindName(SensorKind kind) { return kind == SensorKind::Bus ? "bus" : "stream"; }

StatusBoard::StatusBoard(std::vector<SensorKey> sensors, std::size_t ringPoints)
    : m_figures(std::make_shared<const Figures>()) {
  m_sensors.reserve(sensors.size());
  std::map<QString, std::size_t> onLine;
  for (const SensorKey& key : sensors) ++onLine[key.line];
  for (SensorKey& key : sensors) {
    const std::size_t points =
        std::min(ringPoints, std::max(kMinRingPoints, ringPoints / onLine[key.line]));
    m_sensors.push_back(Sensor{std::move(key), std::make_unique<PointRing>(points)});
  }
}

int StatusBoard::findSensor(QStringView name) const {
  for (int i = 0; i < sensorCount(); ++i) {
    if (m_sensors[i].key.name == name) return i;
  }
  return -1;
}

void StatusBoard::addPoint(int sensorIndex, qint64 ms, double x, double y, quint64 n) {
  if (sensorIndex < 0 || sensorIndex >= sensorCount()) return;
  m_sensors[sensorIndex].ring->push(ms, x, y, n);
}

void StatusBoard::setFigures(StationFigures station, std::vector<LineFigures> lines,
                             std::vector<SensorFigures> sensors) {
  // Matches the figures to the sensors by index: missing entries get defaults, surplus ones are
  // dropped.
  sensors.resize(m_sensors.size());
  auto next = std::make_shared<const Figures>(
      Figures{std::move(station), std::move(lines), std::move(sensors)});
  std::shared_ptr<const Figures> previous;
  {
    std::lock_guard lock(m_figuresMutex);
    previous = std::exchange(m_figures, std::move(next));
  }
  // previous is freed here, outside the lock, unless a reader still holds it.
}

std::shared_ptr<const StatusBoard::Figures> StatusBoard::figures() const {
  std::lock_guard lock(m_figuresMutex);
  return m_figures;
}

Snapshot StatusBoard::snapshot(qint64 nowMs) const {
  const std::shared_ptr<const Figures> figures = this->figures();
  Snapshot snapshot;
  snapshot.nowMs = nowMs;
  snapshot.station = figures->station;
  snapshot.lines = figures->lines;
  const qint64 startMs = figures->station.startMs;
  // Shortly after the start the window is what has passed, so the rate is right at once.
  qint64 windowMs = kRateWindowMs;
  // Started 4 s ago, 20 points give 20 * 1000 / 4000 = 5 per second. The 1000 ms floor keeps the
  // divisor positive even if the clock steps back.
  if (startMs > 0) windowMs = std::clamp<qint64>(nowMs - startMs, 1000, kRateWindowMs);

  snapshot.sensors.reserve(m_sensors.size());
  for (std::size_t i = 0; i < m_sensors.size(); ++i) {
    SensorStatus status;
    status.key = m_sensors[i].key;
    if (i < figures->sensors.size()) status.figures = figures->sensors[i];
    const PointRing& ring = *m_sensors[i].ring;
    status.last = ring.last();
    const qint64 since = status.last ? status.last->ms : startMs;
    // Before the first point the age runs from the start, or is 0 without a start time; a point
    // newer than nowMs also counts as 0.
    status.ageS = since > 0 ? std::max<qint64>(nowMs - since, 0) / 1000.0 : 0;
    status.ratePerS = ring.countWithin(nowMs - windowMs, nowMs) * 1000.0 / windowMs;
    snapshot.sensors.push_back(std::move(status));
  }
  return snapshot;
}

quint64 StatusBoard::newestN() const {
  quint64 newest = 0;
  for (const Sensor& sensor : m_sensors) {
    if (const auto last = sensor.ring->last()) newest = std::max(newest, last->n);
  }
  return newest;
}

std::vector<RecentPoint> StatusBoard::recent(int sensorIndex, quint64 afterN) const {
  if (sensorIndex < 0 || sensorIndex >= sensorCount()) return {};
  return m_sensors[sensorIndex].ring->after(afterN);
}

}  // namespace varendal
