#pragma once

#include "station_line.h"

namespace varendal {

class BusMonitor;

// A bus monitor run by someone else (the bus window) as a line of the pipeline: its credited
// frames, its port's life, and its addresses asked from its first open until it is stopped
// (a lost port keeps them asked, so their silence is an alarm).
class MonitorSource : public StationLine {
  Q_OBJECT

 public:
  MonitorSource(int index, QString name, BusMonitor& monitor, MeasurementPipeline& pipeline);

  LineFigures figures() const override;
  SensorFigures sensorFigures(std::uint8_t address) const override;
  std::vector<std::uint8_t> askedAddresses() const override { return m_asked; }
  QString statusText() const override { return QString(); }
  bool isBus() const override { return true; }

 private:
  BusMonitor& m_monitor;
  QString m_device;
  std::vector<std::uint8_t> m_asked;
  bool m_open = false;
};

}  // namespace varendal
