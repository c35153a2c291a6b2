/*
 * Draws a LevelState as a round bubble level in screen pixels. setState copies the state and only
 * asks for a repaint; paintEvent then works out the geometry from the widget's current size and
 * draws dial, cross, dashed ring and bubble in that order, so the bubble lies on top.
 */
#include "level_view.h"

#include <QPainter>
#include <algorithm>

namespace varendal {

namespace {
constexpr double kBubbleInRims = 0.12;
constexpr int kMargin = 4;
}  // namespace

LevelView::LevelView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("levelView"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void LevelView::setState(const LevelState& state) {
  m_state = state;
  update();
}

QColor LevelView::bubbleColour(LevelVerdict verdict) {
  switch (verdict) {
    case LevelVerdict::Steady:
      return QColor(0x2e, 0x9e, 0x44);
    case LevelVerdict::Unsteady:
      return QColor(0xf0, 0x8c, 0x00);
    case LevelVerdict::Outside:
      return QColor(0xd6, 0x3a, 0x2f);
    case LevelVerdict::NoData:
      break;
  }
  return QColor(Qt::gray);
}

void LevelView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The shorter side decides, so the dial stays round: at 180 by 180 the rim is 180 / 2 - 4 = 86.
  // The floor of 1 keeps the radius positive in a widget too small for the margin.
  const double rim = std::max(1, std::min(width(), height()) / 2 - kMargin);
  painter.translate(width() / 2.0, height() / 2.0);

  const QColor line = palette().color(QPalette::WindowText);
  painter.setPen(QPen(line, 1.5));
  painter.setBrush(palette().color(QPalette::Base));
  painter.drawEllipse(QPointF(), rim, rim);
  painter.setPen(QPen(palette().color(QPalette::Mid), 1));
  painter.drawLine(QPointF(-rim, 0), QPointF(rim, 0));
  painter.drawLine(QPointF(0, -rim), QPointF(0, rim));

  const double ring = rim * m_state.ringFraction();
  painter.setPen(QPen(line, 1, Qt::DashLine));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QPointF(), ring, ring);

  // Without a reading the empty dial and its ring still show.
  if (!m_state.hasBubble()) return;
  const QPointF at = m_state.bubbleFraction() * rim;
  const double bubble = rim * kBubbleInRims;
  painter.setPen(QPen(line, 1));
  painter.setBrush(bubbleColour(m_state.verdict()));
  // Screen y grows downwards; a positive Y tilt is drawn up.
  painter.drawEllipse(QPointF(at.x(), -at.y()), bubble, bubble);
}

}  // namespace varendal
