#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>

#include "measurement_pipeline.h"
#include "station_line.h"

namespace varendal {

class BrokerLink;

// The broker as a sink of the pipeline: every measurement on its sensor's topic with its run
// and n, and each sensor's health every 10 s (its line's drops and reconnects with it).
class StationPublish : public QObject, public MeasurementSink {
  Q_OBJECT

 public:
  static constexpr int kHealthIntervalMs = 10000;
  using LineFiguresOf = std::function<LineReport(int line)>;

  StationPublish(BrokerLink& broker, LineFiguresOf lineFigures, QObject* parent = nullptr);

  void take(const StationFrame& frame) override;
  // Sends the health figures; from the timer, tests call it directly.
  void sendHealth();

 private:
  struct SensorFigures {
    const StationSensor* sensor = nullptr;
    std::uint64_t frames = 0;
    std::uint64_t framesAtHealth = 0;
  };

  BrokerLink& m_broker;
  LineFiguresOf m_lineFigures;
  std::map<int, SensorFigures> m_sensors;
  QTimer m_healthTimer;
};

}  // namespace varendal
