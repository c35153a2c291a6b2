#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>

#include "measurement_pipeline.h"
#include "mqtt_payloads.h"

namespace varendal {

class BrokerLink;

// The broker as a sink of the pipeline: every measurement on its sensor's topic with its run
// and n, and each sensor's health every 10 s: its counts and its line's drops and reconnects
// as their owners keep them, and the rate of its frames since the last health.
class StationPublish : public QObject, public MeasurementSink {
  Q_OBJECT

 public:
  static constexpr int kHealthIntervalMs = 10000;
  // A sensor's counts and its line's, from where they are counted; the rate is worked out here.
  using FiguresOf = std::function<HealthFigures(const StationSensor& sensor)>;

  StationPublish(BrokerLink& broker, FiguresOf figuresOf, QObject* parent = nullptr);

  void take(const StationFrame& frame) override;
  // Sends the health figures; from the timer, tests call it directly.
  void sendHealth();

 private:
  struct Told {
    const StationSensor* sensor = nullptr;
    std::uint64_t framesAtHealth = 0;
  };

  BrokerLink& m_broker;
  FiguresOf m_figuresOf;
  std::map<int, Told> m_sensors;  // the sensors that sent a frame
  QTimer m_healthTimer;
};

}  // namespace varendal
