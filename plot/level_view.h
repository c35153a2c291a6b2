#pragma once

#include <QColor>
#include <QWidget>

#include "level_state.h"

namespace varendal {

// Paints the bubble level: a circle with a cross, the tolerance ring and the bubble, green
// when level and steady, orange when inside the ring but moving, red outside it.
class LevelView : public QWidget {
  Q_OBJECT

 public:
  explicit LevelView(QWidget* parent = nullptr);

  void setState(const LevelState& state);
  const LevelState& state() const { return m_state; }
  static QColor bubbleColour(LevelVerdict verdict);

  QSize sizeHint() const override { return {180, 180}; }
  QSize minimumSizeHint() const override { return {100, 100}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  LevelState m_state;
};

}  // namespace varendal
