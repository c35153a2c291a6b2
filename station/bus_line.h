#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bus_monitor.h"
#include "bus_poll_timer.h"
#include "station_line.h"

namespace varendal {

struct BusLineSettings {
  int baud = 9600;
  std::vector<std::uint8_t> addresses;  // polled in this order
  std::optional<int> busWaitMs;         // the poller's default without
};

// A bus: the addresses polled one after the other on a port of the line's own, each credited
// frame handed to the pipeline. Woken by the answer's bytes and by the poller's deadline, not
// by a standing tick.
class BusLine : public StationLine {
  Q_OBJECT

 public:
  BusLine(int index, QString name, LinePort port, BusLineSettings settings,
          MeasurementPipeline& pipeline);
  ~BusLine() override;

  LineFigures figures() const override { return driverFigures(m_monitor.driver()); }
  SensorFigures sensorFigures(std::uint8_t address) const override {
    return polledFigures(m_monitor.stats(), address);
  }
  std::vector<std::uint8_t> askedAddresses() const override { return m_settings.addresses; }
  QString statusText() const override;
  bool isBus() const override { return true; }

  BusMonitor& monitor() { return m_monitor; }

 private:
  void openPort(PortDriver& driver) override;

  BusLineSettings m_settings;
  QString m_addressText;
  BusMonitor m_monitor;
  BusPollTimer m_pollTimer;
};

}  // namespace varendal
