#pragma once

#include <optional>

#include "axis_pair.h"
#include "point_buffer.h"

namespace varendal {

enum class AverageKind { None, Moving, Exponential };

struct AverageSettings {
  AverageKind kind = AverageKind::None;
  int frames = 10;                   // moving average
  double timeConstantSeconds = 1.0;  // exponential

  friend bool operator==(const AverageSettings&, const AverageSettings&) = default;
};

// Steadies the shown reading and the bubble: the newest reading, or the mean of the last N
// frames, or an exponential average over the frames' own times. It is worked out afresh from
// the kept points each time, so changing the setting takes effect at once; the points, the
// log and the record keep every frame as read.
class ReadingAverage {
 public:
  static constexpr int kMinFrames = 2;
  static constexpr int kMaxFrames = 100;
  static constexpr double kMinTimeConstant = 0.1;  // seconds
  static constexpr double kMaxTimeConstant = 60.0;
  // The exponential average starts this many time constants back; an older frame would
  // weigh less than e^-10 (0.005 %).
  static constexpr double kSettlingTimeConstants = 10.0;

  // In degrees; empty without points. Settings outside the bounds are held at them.
  static std::optional<AxisPair> of(const PointBuffer& points, const AverageSettings& settings);
};

}  // namespace varendal
