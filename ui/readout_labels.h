#pragma once

#include <QLabel>
#include <QWidget>

#include "readout_view.h"

namespace varendal {

// Shows the receive cycle's readouts on Label1 to Label8 of the window, touching a label
// only when what it shows has changed: the view is shown on every 3 ms tick.
class ReadoutLabels {
 public:
  // Finds the eight labels among window's children.
  explicit ReadoutLabels(QWidget& window);

  void show(const ReadoutView& view);

 private:
  void showText(QLabel* label, QString& shown, const QString& text);

  QWidget& m_window;
  QLabel* m_hexText;
  QLabel* m_xRaw;
  QLabel* m_yRaw;
  QLabel* m_xAngle;
  QLabel* m_yAngle;
  QLabel* m_activity;
  QLabel* m_address;
  QLabel* m_verdict;
  ReadoutView m_shown;
};

}  // namespace varendal
