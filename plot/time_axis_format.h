#pragma once

#include <QString>
#include <QtGlobal>

namespace varendal {

// The label form of a time axis of tickCount evenly spaced ticks over spanMs: fine enough
// that two ticks never read the same (seconds once a step is under a minute, milliseconds
// under a second), no finer; the date once the clock could come round.
QString timeAxisFormat(qint64 spanMs, int tickCount);

}  // namespace varendal
