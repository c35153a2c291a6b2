#pragma once

#include <QColor>
#include <QWidget>

namespace varendal {

// A round shape filled with its background colour, outlined in the text colour.
class CircleShape : public QWidget {
  Q_OBJECT

 public:
  explicit CircleShape(QWidget* parent = nullptr);

  void setFillColour(const QColor& colour);
  QColor fillColour() const { return m_fill; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor m_fill = Qt::black;
};

}  // namespace varendal
