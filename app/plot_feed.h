#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "measurement_pipeline.h"
#include "plot_model.h"

namespace varendal {

// The plot as an observer of the pipeline: it follows one sensor at a time, the main
// window's (any address of its line) or one address of another line (the bus row selected),
// never two at once; a change of sensor starts the curve afresh.
class PlotFeed : public MeasurementSink {
 public:
  PlotFeed(PlotModel& model, int mainLine) : m_model(model), m_mainLine(mainLine) {}

  // Follows this address of this line; nullopt: the main window's sensor again.
  void follow(std::optional<std::pair<int, std::uint8_t>> sensor);
  int followedLine() const { return m_followed ? m_followed->first : m_mainLine; }
  const std::optional<std::pair<int, std::uint8_t>>& followed() const { return m_followed; }

  void take(const StationFrame& frame) override;

  // The device and address of the frames followed, as they came; nullopt before the first.
  using Sensor = std::pair<QString, std::uint8_t>;
  const std::optional<Sensor>& sensorSeen() const { return m_seen; }
  // Told when the frames followed come from another device or address than before.
  void onSensorSeen(std::function<void(const Sensor&)> told) { m_told = std::move(told); }

 private:
  PlotModel& m_model;
  int m_mainLine;
  std::optional<std::pair<int, std::uint8_t>> m_followed;
  std::optional<Sensor> m_seen;
  std::function<void(const Sensor&)> m_told;
};

}  // namespace varendal
