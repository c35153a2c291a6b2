#include "station_publish.h"

#include <QDateTime>

#include "broker_link.h"

namespace varendal {

StationPublish::StationPublish(BrokerLink& broker, FiguresOf figuresOf, QObject* parent)
    : QObject(parent), m_broker(broker), m_figuresOf(std::move(figuresOf)), m_healthTimer(this) {
  m_healthTimer.setInterval(kHealthIntervalMs);
  connect(&m_healthTimer, &QTimer::timeout, this, &StationPublish::sendHealth);
  m_healthTimer.start();
}

void StationPublish::take(const StationFrame& frame) {
  m_broker.publishMeasurement(frame.sensor->name, frame.frame.ms, frame.run, frame.n,
                              frame.frame.measurement);
  m_sensors[frame.sensor->index].sensor = frame.sensor;
}

void StationPublish::sendHealth() {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  const double seconds = kHealthIntervalMs / 1000.0;
  for (auto& [index, told] : m_sensors) {
    HealthFigures health = m_figuresOf ? m_figuresOf(*told.sensor) : HealthFigures{};
    // The owners' counts only grow within a run.
    health.rate = double(health.frames - told.framesAtHealth) / seconds;
    told.framesAtHealth = health.frames;
    m_broker.publishHealth(told.sensor->name, health, now);
  }
}

}  // namespace varendal
