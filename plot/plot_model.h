#pragma once

#include <QtGlobal>
#include <functional>
#include <optional>

#include "point_buffer.h"
#include "receive_cycle.h"

namespace varendal {

// What the plot window shows, owned by the program so that closing the window loses
// nothing: the kept points, the link's counters and the rate last asked of the sensor.
// Every call is O(1) and never waits, so acquisition never waits for the plot.
class PlotModel {
 public:
  explicit PlotModel(std::size_t capacity = PointBuffer::kHourAtFullSpeed);
  // The model of points already made, as if each had been added.
  explicit PlotModel(PointBuffer points);

  void addFrame(const AcceptedFrame& frame);
  // Forgets the points, when the plot begins to follow another sensor.
  void clearPoints() {
    m_points.clear();
    ++m_revision;
  }
  // The same for a measurement read back from a record.
  void addMeasurement(const Measurement& measurement, qint64 ms);
  // Any command code may be passed; only the speed codes 0x01..0x05 change the rate.
  void setRequestedSpeedCode(quint8 code);
  void setCounters(const LinkCounters& counters);
  // Reads the link's counters from where they are kept, so they move also while no frame
  // arrives (a line that brings only garbage); live must outlive the model.
  void followCounters(const LinkCounters& live) {
    followCounters([&live] { return live; });
  }
  // The same from a source that makes them, for the sensor the plot follows.
  void followCounters(std::function<LinkCounters()> live) { m_liveCounters = std::move(live); }

  const PointBuffer& points() const { return m_points; }
  LinkCounters counters() const { return m_liveCounters ? m_liveCounters() : m_counters; }
  // Frames per second of the last speed command; empty until one was sent.
  std::optional<int> requestedRate() const { return m_requestedRate; }
  // Grows with every change, so a viewer redraws only when something changed.
  quint64 revision() const { return m_revision; }

 private:
  PointBuffer m_points;
  LinkCounters m_counters;
  std::function<LinkCounters()> m_liveCounters;
  std::optional<int> m_requestedRate;
  quint64 m_revision = 0;
};

}  // namespace varendal
