/*
 * Passes each frame to the broker and counts it per sensor; a timer, running from construction,
 * turns the counts into health figures. A sensor gets no health before its first frame.
 */
#include "station_publish.h"

#include <QDateTime>

#include "broker_link.h"

namespace varendal {

StationPublish::StationPublish(BrokerLink& broker, LineFiguresOf lineFigures, QObject* parent)
    : QObject(parent),
      m_broker(broker),
      m_lineFigures(std::move(lineFigures)),
      m_healthTimer(this) {
  m_healthTimer.setInterval(kHealthIntervalMs);
  connect(&m_healthTimer, &QTimer::timeout, this, &StationPublish::sendHealth);
  m_healthTimer.start();
}

void StationPublish::take(const StationFrame& frame) {
  m_broker.publishMeasurement(frame.sensor->name, frame.frame.ms, frame.run, frame.n,
                              frame.frame.measurement);
  SensorFigures& figures = m_sensors[frame.sensor->index];
  // Kept as a pointer and used at each health round, so the sensor must outlive this sink.
  figures.sensor = frame.sensor;
  ++figures.frames;
}

void StationPublish::sendHealth() {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  const double seconds = kHealthIntervalMs / 1000.0;
  for (auto& [index, figures] : m_sensors) {
    HealthFigures health;
    health.frames = figures.frames;
    // Frames since the last round over the full interval: 250 now and 150 then give 10 per second.
    // A direct call divides by the same 10 s.
    health.rate = double(figures.frames - figures.framesAtHealth) / seconds;
    figures.framesAtHealth = figures.frames;
    if (m_lineFigures) {
      // Figures of the whole line, so sensors sharing a bus report the same drops.
      const LineReport line = m_lineFigures(figures.sensor->line);
      health.blocksDropped = line.counters.blocksDropped;
      health.bytesDropped = line.counters.bytesDropped;
      health.reconnects = line.reconnects;
    }
    m_broker.publishHealth(figures.sensor->name, health, now);
  }
}

}  // namespace varendal
