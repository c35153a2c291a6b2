/*
 * Passes the frames of one chosen sensor from the pipeline to the plot model and drops the others.
 */
#include "plot_feed.h"

namespace varendal {

void PlotFeed::follow(std::optional<std::pair<int, std::uint8_t>> sensor) {
  // Choosing the same sensor again keeps the curve drawn so far.
  if (sensor == m_followed) return;
  m_followed = sensor;
  m_model.clearPoints();
}

void PlotFeed::take(const StationFrame& frame) {
  const bool followed = m_followed ? frame.sensor->line == m_followed->first &&
                                         frame.sensor->address == m_followed->second
                                   : frame.sensor->line == m_mainLine;
  if (followed) m_model.addFrame(frame.frame);
}

}  // namespace varendal
