#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "status_figures.h"

namespace varendal {

// UTC ISO 8601 with milliseconds and Z: "2026-12-24T10:00:00.020Z".
QString isoUtc(qint64 ms);

// GET /api/recent: one sensor's curve. With thinned, the last ten minutes before nowMs thinned
// for the page (see thinCurve); without, every point given (those after afterN). Each point
// given as it is carries its n; all are of the run given. last_n is the newest n the answer
// covers, the afterN of the next question.
struct RecentRequest {
  int index = 0;
  const SensorKey* sensor = nullptr;
  qint64 run = 0;
  qint64 nowMs = 0;
  bool thinned = true;
  quint64 afterN = 0;
};
inline constexpr qint64 kCurveSpanMs = 10 * 60 * 1000;
inline constexpr std::size_t kCurvePoints = 600;
QByteArray recentJson(const RecentRequest& request, const std::vector<RecentPoint>& points);

// GET /api/recent without a sensor: every sensor's curve in one answer, as above, each under
// "sensors" with its index and name; last_n is lastN, the newest n every sensor's points were
// read up to (the request's index and sensor are not used).
struct SensorPoints {
  int index = 0;
  const SensorKey* sensor = nullptr;
  std::vector<RecentPoint> points;
};
struct RecentAll {
  RecentRequest request;
  std::vector<SensorPoints> sensors;
  quint64 lastN = 0;
};
QByteArray recentAllJson(const RecentAll& recent);

// GET /api/status: the snapshot's figures, each sensor's last X/Y and frame time, the lines'
// ports and states and the station's run, as compact UTF-8 JSON. With recent (?after=N), also
// every sensor's points after N under "recent", as /api/recent?after=N gives them: the page's
// one question a second.
QByteArray statusJson(const Snapshot& snapshot, const RecentAll* recent = nullptr);

}  // namespace varendal
