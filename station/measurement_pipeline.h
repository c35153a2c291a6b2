#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "accepted_frame.h"
#include "sensor_registry.h"

namespace varendal {

// A measurement with its identity: which sensor, which run of the program, which number in
// that run. (station, run, n) is unique, also across restarts and queue replays.
struct StationFrame {
  const StationSensor* sensor = nullptr;
  QString device;  // the port's device as it was open
  std::int64_t run = 0;
  std::uint64_t n = 0;
  AcceptedFrame frame;
};

// Something a measurement goes to.
class MeasurementSink {
 public:
  virtual ~MeasurementSink() = default;
  // A sensor became known: declared ahead of its frames, or seen first.
  virtual void sensorAdded(const StationSensor&) {}
  virtual void take(const StationFrame& frame) = 0;
};

// The one path a measurement takes: every accepted or credited frame of every line gets its
// identity here and is handed on in one stated order, the publisher first (its hand-over
// is kept in a file of the queue's, so every row the record then counts reaches the broker
// after a kill too), then the record, then the alarms, then the observers (status, plot, page) in
// the order they were added. No sink depends on the order in which anything was connected.
class MeasurementPipeline {
 public:
  explicit MeasurementPipeline(std::int64_t run) : m_run(run) {}

  std::int64_t run() const { return m_run; }
  // The run id as the station's state gives it, before the first frame.
  void setRun(std::int64_t run) { m_run = run; }
  SensorRegistry& sensors() { return m_sensors; }
  const SensorRegistry& sensors() const { return m_sensors; }

  void setRecord(MeasurementSink* sink) { m_record = sink; }
  void setPublisher(MeasurementSink* sink) { m_publisher = sink; }
  void setAlarms(MeasurementSink* sink) { m_alarms = sink; }
  void addObserver(MeasurementSink* sink);
  void removeObserver(MeasurementSink* sink);

  int addLine(LineNaming naming) { return m_sensors.addLine(std::move(naming)); }
  // Makes a sensor known ahead of its first frame, as the configured addresses are.
  const StationSensor& declare(int line, std::uint8_t address);
  // Numbers the frame and hands it on; returns its n.
  std::uint64_t take(int line, const QString& device, const AcceptedFrame& frame);
  // Measurements numbered in this run so far.
  std::uint64_t count() const { return m_n; }

 private:
  // In the stated order; no list is made per frame.
  template <typename Call>
  void forEachSink(Call call) const {
    for (MeasurementSink* sink : {m_publisher, m_record, m_alarms})
      if (sink) call(*sink);
    for (MeasurementSink* sink : m_observers) call(*sink);
  }

  std::int64_t m_run;
  std::uint64_t m_n = 0;
  SensorRegistry m_sensors;
  MeasurementSink* m_record = nullptr;
  MeasurementSink* m_publisher = nullptr;
  MeasurementSink* m_alarms = nullptr;
  std::vector<MeasurementSink*> m_observers;
};

}  // namespace varendal
