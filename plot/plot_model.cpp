#include "plot_model.h"

#include "link_health.h"

namespace varendal {

PlotModel::PlotModel(std::size_t capacity) : m_points(capacity) {}

PlotModel::PlotModel(PointBuffer points)
    : m_points(std::move(points)), m_revision(m_points.pushedCount()) {}

void PlotModel::addFrame(const AcceptedFrame& frame) {
  addMeasurement(frame.measurement, frame.ms);
}

void PlotModel::addMeasurement(const Measurement& m, qint64 ms) {
  m_points.push({ms, m.xCenti, m.yCenti, m.xRaw, m.yRaw, m.address, m.checkOk});
  ++m_revision;
}

void PlotModel::setRequestedSpeedCode(quint8 code) {
  const std::optional<int> rate = LinkHealth::requestedRateFor(code);
  // A code that asks for no rate leaves the last requested rate and the revision as they were.
  if (!rate) return;
  m_requestedRate = rate;
  ++m_revision;
}

void PlotModel::setCounters(const LinkCounters& counters) {
  m_counters = counters;
  ++m_revision;
}

}  // namespace varendal
