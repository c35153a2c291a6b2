#pragma once

#include <QStringList>
#include <optional>

#include "axis_pair.h"
#include "level_state.h"
#include "shown_scale.h"

namespace varendal {

// What the two readings of a reversal say, per axis, in degrees. In position A the sensor
// reads tilt + offset, turned by 180° it reads -tilt + offset.
struct ReversalResult {
  AxisPair tilt;    // the surface's own tilt, (A - B) / 2
  AxisPair offset;  // the sensor's own zero error, (A + B) / 2

  static ReversalResult of(const AxisPair& a, const AxisPair& b);
};

// The guided reversal ("180°测量"): read in position A, turn the sensor or its base by 180°,
// read in position B. Each reading is the mean of the last second of frames, taken by the
// sensor's own angles (the relative zero plays no part), so the offset can become the zero.
class ReversalMeasurement {
 public:
  enum class Step { Off, PositionA, PositionB, Done };

  // Starts again at position A, forgetting earlier readings.
  void start();
  void cancel();
  // Takes the reading for the current step; false (and the step stays) without one or when
  // no step waits for a reading.
  bool record(const std::optional<AxisPair>& lastSecondMean);

  Step step() const { return m_step; }
  const std::optional<AxisPair>& a() const { return m_a; }
  std::optional<ReversalResult> result() const;

  // What to do next and, once done, the result, shown through the scale's unit.
  QStringList lines(const ShownScale& scale) const;
  // How steady the reading is, as the level judges it (steadiness in the shown unit).
  static QString steadinessLine(const LevelState& level, const ShownScale& scale);

 private:
  Step m_step = Step::Off;
  std::optional<AxisPair> m_a;
  std::optional<AxisPair> m_b;
};

}  // namespace varendal
