/*
 * Steps through a reversal and words its state for display. After start, two successful record
 * calls fill m_a and then m_b and reach Done, the one step in which result gives a value. Both
 * start and cancel drop the readings, so two runs never mix.
 */
#include "reversal_measurement.h"

namespace varendal {

ReversalResult ReversalResult::of(const AxisPair& a, const AxisPair& b) {
  // The turn flips the sign of the tilt but not of the offset: A 1.5 and B -0.5 give tilt 1.0 and
  // offset 0.5.
  return {{(a.x - b.x) / 2, (a.y - b.y) / 2}, {(a.x + b.x) / 2, (a.y + b.y) / 2}};
}

void ReversalMeasurement::start() {
  m_step = Step::PositionA;
  m_a.reset();
  m_b.reset();
}

void ReversalMeasurement::cancel() {
  m_step = Step::Off;
  m_a.reset();
  m_b.reset();
}

bool ReversalMeasurement::record(const std::optional<AxisPair>& lastSecondMean) {
  // Checked before the step, so a missing mean leaves the operator at the same position to try
  // again.
  if (!lastSecondMean) return false;
  switch (m_step) {
    case Step::PositionA:
      m_a = lastSecondMean;
      m_step = Step::PositionB;
      return true;
    case Step::PositionB:
      m_b = lastSecondMean;
      m_step = Step::Done;
      return true;
    case Step::Off:
    case Step::Done:
      break;
  }
  return false;
}

std::optional<ReversalResult> ReversalMeasurement::result() const {
  if (m_step != Step::Done || !m_a || !m_b) return std::nullopt;
  return ReversalResult::of(*m_a, *m_b);
}

QStringList ReversalMeasurement::lines(const ShownScale& scale) const {
  switch (m_step) {
    case Step::Off:
      break;
    case Step::PositionA:
      return {QStringLiteral("第一步：记录位置A")};
    case Step::PositionB:
      // m_a is filled here, because record sets it before moving to this step.
      return {QStringLiteral("位置A %1").arg(scale.anglesText(*m_a)),
              QStringLiteral("请将传感器旋转180°后记录位置B")};
    case Step::Done: {
      // Angles of their own: the relative zero is not taken off.
      const ReversalResult r = ReversalResult::of(*m_a, *m_b);
      return {QStringLiteral("真实倾斜 %1").arg(scale.anglesText(r.tilt)),
              QStringLiteral("传感器零偏 %1").arg(scale.anglesText(r.offset))};
    }
  }
  return {QStringLiteral("按“180°测量”开始")};
}

QString ReversalMeasurement::steadinessLine(const LevelState& level, const ShownScale& scale) {
  const std::optional<double> s = level.steadiness();
  if (!s) return QStringLiteral("稳定度 —");
  const QString verdict =
      *s < level.steadinessThreshold() ? QStringLiteral("稳定") : QStringLiteral("未稳定，请稍候");
  return QStringLiteral("稳定度 %1（%2）").arg(scale.fineText(*s), verdict);
}

}  // namespace varendal
