/*
 * Paints an ellipse that fills the widget and asks for a repaint only when the fill colour really
 * changes.
 */
#include "circle_shape.h"

#include <QPainter>

namespace varendal {

CircleShape::CircleShape(QWidget* parent) : QWidget(parent) {}

void CircleShape::setFillColour(const QColor& colour) {
  if (colour == m_fill) return;
  m_fill = colour;
  update();
}

void CircleShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setBrush(m_fill);
  // Half a pixel inward on each side keeps the outline inside the widget: 13 by 13 pixels give a
  // 12 by 12 ellipse.
  painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace varendal
