/*
 * Gives every frame its sensor and running number, then hands it to the sinks. take() goes through
 * declare(), so the sinks in place hear of a new sensor before they get its first frame; an
 * observer that comes late has the known sensors replayed to it.
 */
#include "measurement_pipeline.h"

#include <algorithm>

namespace varendal {

void MeasurementPipeline::addObserver(MeasurementSink* sink) {
  if (std::find(m_observers.begin(), m_observers.end(), sink) == m_observers.end())
    m_observers.push_back(sink);
  // A late observer (a plot opened later) still learns every sensor known.
  for (int i = 0; i < m_sensors.count(); ++i) sink->sensorAdded(m_sensors.at(i));
}

void MeasurementPipeline::removeObserver(MeasurementSink* sink) {
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), sink), m_observers.end());
}

const StationSensor& MeasurementPipeline::declare(int line, std::uint8_t address) {
  bool isNew = false;
  const StationSensor& sensor = m_sensors.find(line, address, &isNew);
  if (isNew) forEachSink([&sensor](MeasurementSink& sink) { sink.sensorAdded(sensor); });
  return sensor;
}

std::uint64_t MeasurementPipeline::take(int line, const QString& device,
                                        const AcceptedFrame& frame) {
  const StationSensor& sensor = declare(line, frame.measurement.address);
  // The increment comes first, so a run's first frame is number 1 and count() equals the last
  // number given.
  const StationFrame identified{&sensor, device, m_run, ++m_n, frame};
  forEachSink([&identified](MeasurementSink& sink) { sink.take(identified); });
  return identified.n;
}

}  // namespace varendal
