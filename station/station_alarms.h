#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "alarm_monitor.h"
#include "axis_pair.h"
#include "measurement_pipeline.h"

namespace varendal {

class BrokerLink;
class StationRecord;

// The alarms as a sink of the pipeline: one monitor per sensor with its line's limits, held
// against the angle less the line's relative zero (as the plot shows it). Every change goes
// to the broker's retained topic of its kind and into the record's events. A sensor, once
// known, has the present state of each watched kind published (cleared unless raised) and the
// topics of kinds not watched cleared, so nothing raised survives a change of limits.
class StationAlarms : public QObject, public MeasurementSink {
  Q_OBJECT

 public:
  static constexpr int kLookMs = 500;
  using NowMs = std::function<std::int64_t()>;

  // broker and record may be null; both must outlive the alarms.
  StationAlarms(const MeasurementPipeline& pipeline, BrokerLink* broker, StationRecord* record,
                NowMs nowMs, QObject* parent = nullptr);

  void setThresholds(int line, const AlarmThresholds& thresholds);
  // New limits for a running line (a reload): what its sensors had raised is cleared, and
  // their watch starts again under the new limits, output still asked where it was.
  void changeThresholds(int line, const AlarmThresholds& thresholds);
  void setReference(int line, const std::optional<AxisPair>& reference);
  std::optional<AxisPair> reference(int line) const;
  // Output is asked of these addresses of the line (its stream or its polling), or no longer.
  void setOutputAsked(int line, const std::vector<std::uint8_t>& addresses, bool asked);
  // Looks for silent sensors; from the timer, tests call it directly.
  void lookForStale();

  void sensorAdded(const StationSensor& sensor) override;
  void take(const StationFrame& frame) override;

  // Kinds watched on a line's sensors: x, y, tilt, stale; and the stale limit.
  std::array<bool, 4> watched(int line) const;
  double staleLimitS(int line) const { return double(thresholdsOf(line).staleMs) / 1000.0; }
  // Raised kinds of a sensor: x, y, tilt, stale.
  std::array<bool, 4> raised(int sensorIndex) const;
  // "超限" while a limit alarm is raised anywhere, else "无数据" while a stale one is.
  QString windowText() const;

 signals:
  void changed();

 private:
  struct SensorAlarms {
    AlarmMonitor monitor;
    std::array<bool, 4> raised{};
  };

  SensorAlarms& of(const StationSensor& sensor);
  AlarmThresholds thresholdsOf(int line) const;
  void handle(const StationSensor& sensor, const std::vector<AlarmEvent>& events);

  const MeasurementPipeline& m_pipeline;
  BrokerLink* m_broker;
  StationRecord* m_record;
  NowMs m_nowMs;
  std::map<int, AlarmThresholds> m_thresholds;
  std::map<int, std::optional<AxisPair>> m_references;
  std::map<int, SensorAlarms> m_sensors;
  std::map<std::pair<int, std::uint8_t>, bool> m_asked;  // (line, address): output asked
  QTimer m_timer;
};

// The alarm as the record's events tell it: "address 2 x raised 0.51", or with the sensor's
// name where it is not the address: "sensor east-2 address 2 x raised 0.51".
QString alarmEventDetail(const StationSensor& sensor, const AlarmEvent& event);

}  // namespace varendal
