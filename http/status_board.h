#pragma once

#include <QString>
#include <QStringView>
#include <memory>
#include <mutex>
#include <vector>

#include "point_ring.h"
#include "status_figures.h"

namespace varendal {

// What the status server shows, written by the station's thread and read by the server's.
// The sensors are declared when the board is made; each gets a ring of its last points,
// allocated then (ringPoints for a line, shared by its sensors). Feeding a point never waits for a
// reader.
class StatusBoard {
 public:
  // Ten minutes at 50 frames a second: what one line can bring. The sensors of a bus share
  // their line's frames, so they share its points too (the same minutes each), keeping at
  // least kMinRingPoints; a station's memory then grows with its lines, not with the
  // addresses they poll.
  static constexpr std::size_t kRingPoints = 30000;
  static constexpr std::size_t kMinRingPoints = 64;
  static constexpr qint64 kRateWindowMs = 10000;

  explicit StatusBoard(std::vector<SensorKey> sensors, std::size_t ringPoints = kRingPoints);

  int sensorCount() const { return static_cast<int>(m_sensors.size()); }
  std::size_t ringCapacity(int index) const { return m_sensors[index].ring->capacity(); }
  const SensorKey& sensor(int index) const { return m_sensors[index].key; }
  // The index of the sensor of that name; -1 if none. A name may be all digits: it is never
  // read as an index.
  int findSensor(QStringView name) const;

  // Station thread, per accepted frame: x and y in degrees with the relative zero applied,
  // ms the frame's UTC time, n the measurement's n in the run (growing). One thread feeds a
  // sensor. O(1), no lock, no allocation.
  void addPoint(int sensorIndex, qint64 ms, double x, double y, quint64 n);
  // Station thread, every few hundred milliseconds or on a change. sensors[i] describes the
  // declared sensor i; a shorter list leaves the rest at zero.
  void setFigures(StationFigures station, std::vector<LineFigures> lines,
                  std::vector<SensorFigures> sensors);

  // Any thread.
  Snapshot snapshot(qint64 nowMs) const;
  // The run of the points, as the figures last gave it.
  qint64 run() const { return figures()->station.run; }
  // The kept points of a sensor with n > afterN, oldest first; empty for an unknown index.
  std::vector<RecentPoint> recent(int sensorIndex, quint64 afterN = 0) const;
  // The newest n on the board. One thread feeds the points in the order of their n, so every
  // point up to it is on the board already when this returns: points read after it and cut
  // at it leave no gap for the next question after it.
  quint64 newestN() const;

 private:
  struct Sensor {
    SensorKey key;
    std::unique_ptr<PointRing> ring;
  };
  struct Figures {
    StationFigures station;
    std::vector<LineFigures> lines;
    std::vector<SensorFigures> sensors;
  };

  std::shared_ptr<const Figures> figures() const;

  std::vector<Sensor> m_sensors;
  mutable std::mutex m_figuresMutex;  // held only to swap or copy the pointer
  std::shared_ptr<const Figures> m_figures;
};

}  // namespace varendal
