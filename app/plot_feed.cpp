#include "plot_feed.h"

namespace varendal {

void PlotFeed::follow(std::optional<std::pair<int, std::uint8_t>> sensor) {
  if (sensor == m_followed) return;
  m_followed = sensor;
  m_seen.reset();
  m_model.clearPoints();
}

void PlotFeed::take(const StationFrame& frame) {
  const bool followed = m_followed ? frame.sensor->line == m_followed->first &&
                                         frame.sensor->address == m_followed->second
                                   : frame.sensor->line == m_mainLine;
  if (!followed) return;
  m_model.addFrame(frame.frame);
  const Sensor sensor{frame.device, frame.sensor->address};
  if (m_seen == sensor) return;
  m_seen = sensor;
  if (m_told) m_told(sensor);
}

}  // namespace varendal
