#pragma once

#include <QPointF>
#include <optional>

namespace varendal {

// What the bubble says: no reading yet, outside the ring, inside but still moving, or inside
// and steady (the green bubble).
enum class LevelVerdict { NoData, Outside, Unsteady, Steady };

// The bubble level: where the bubble sits, the tolerance ring around the centre and whether
// the reading is steady enough to trust. All in the shown unit (the defaults are degrees;
// the window converts them when another unit is chosen).
class LevelState {
 public:
  static constexpr double kDefaultTolerance = 0.10;
  // Twice the sensor's 0.01° step: a reading that only flickers by one step is steady.
  static constexpr double kDefaultSteadyThreshold = 0.02;
  // The view's rim lies this many ring radii from the centre.
  static constexpr double kRimInRings = 3.0;

  void setBubble(double x, double y);
  void clearBubble() { m_hasBubble = false; }
  void setSteadiness(std::optional<double> spread) { m_steadiness = spread; }
  // Values at or below zero are ignored.
  void setToleranceRadius(double radius);
  void setSteadinessThreshold(double spread);

  bool hasBubble() const { return m_hasBubble; }
  double x() const { return m_x; }
  double y() const { return m_y; }
  std::optional<double> steadiness() const { return m_steadiness; }
  double toleranceRadius() const { return m_tolerance; }
  double steadinessThreshold() const { return m_threshold; }

  // The bubble lies on or within the ring.
  bool inTolerance() const;
  // Within the ring and steady: the spread of the last second is below the threshold.
  bool isGreen() const;
  LevelVerdict verdict() const;

  // Where to draw, as fractions of the view's radius (y up): the ring, and the bubble held
  // on the rim when it lies beyond it.
  double ringFraction() const { return 1.0 / kRimInRings; }
  QPointF bubbleFraction() const;

 private:
  bool m_hasBubble = false;
  double m_x = 0.0;
  double m_y = 0.0;
  std::optional<double> m_steadiness;
  double m_tolerance = kDefaultTolerance;
  double m_threshold = kDefaultSteadyThreshold;
};

}  // namespace varendal
