#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "status_figures.h"

namespace varendal {

// UTC ISO 8601 with milliseconds and Z: "2026-12-24T10:00:00.020Z".
QString isoUtc(qint64 ms);

// GET /api/status: the snapshot's figures, each sensor's last X/Y and frame time, the lines'
// ports and states and the station's run, as compact UTF-8 JSON.
QByteArray statusJson(const Snapshot& snapshot);

// GET /api/recent: one sensor's curve. With thinned, the last ten minutes before nowMs thinned
// for the page (see thinCurve); without, every point given, with its n.
struct RecentRequest {
  int index = 0;
  const SensorKey* sensor = nullptr;
  qint64 nowMs = 0;
  bool thinned = true;
};
inline constexpr qint64 kCurveSpanMs = 10 * 60 * 1000;
inline constexpr std::size_t kCurvePoints = 600;
QByteArray recentJson(const RecentRequest& request, const std::vector<RecentPoint>& points);

}  // namespace varendal
