#pragma once

#include <QByteArray>
#include <QString>

#include "status_figures.h"

namespace varendal {

// The snapshot in Prometheus' text exposition format 0.0.4: every name begins with
// varendal_, counters end in _total, each family has its HELP and TYPE lines, and every
// sample carries the station label (plus line, sensor and kind where they apply).
QByteArray metricsText(const Snapshot& snapshot);

inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// A label value as the format writes it between its quotes: \ " and line feeds escaped.
QByteArray escapeLabelValue(const QString& value);
// A sample value: integers as digits, others shortest exact, NaN and ±Inf as the format has
// them.
QByteArray formatSampleValue(double value);

}  // namespace varendal
