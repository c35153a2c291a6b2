#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "point_buffer.h"
#include "receive_cycle.h"

namespace varendal {

// How well the line carries frames: the receive cycle's counters (the bytes held for the
// next block among them) and the rate received against the rate that the last speed command
// asked for.
class LinkHealth {
 public:
  // The received rate looks back this far (less while the kept points are younger).
  static constexpr qint64 kRateWindowMs = 5000;
  static constexpr qint64 kShortestRateWindowMs = 1000;

  // Frames per second that a speed code (0x01..0x05) asks for; empty for other codes.
  static std::optional<int> requestedRateFor(quint8 code);
  // Frames per second among the points of the last few seconds before nowMs.
  static double receivedRate(const PointBuffer& points, qint64 nowMs);

  LinkHealth(const LinkCounters& counters, std::optional<int> requestedRate, double receivedRate);

  QString rateText() const;
  // The counters, one figure a line, then the rate.
  QStringList lines() const;

 private:
  LinkCounters m_counters;
  std::optional<int> m_requested;
  double m_received;
};

}  // namespace varendal
