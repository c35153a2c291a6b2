#pragma once

#include <QGroupBox>

#include "level_state.h"
#include "reversal_measurement.h"
#include "shown_scale.h"

class QLabel;
class QPushButton;

namespace varendal {

// The "180°测量" box: what to do next, how steady the reading is, and the buttons of the
// step. It only shows the measurement; the plot window runs it.
class ReversalPanel : public QGroupBox {
  Q_OBJECT

 public:
  explicit ReversalPanel(QWidget* parent = nullptr);

  void showState(const ReversalMeasurement& measurement, const LevelState& level,
                 const ShownScale& scale);

 signals:
  void startClicked();
  void recordClicked();
  void zeroClicked();
  void cancelClicked();

 private:
  QLabel* m_lines = nullptr;
  QLabel* m_steadiness = nullptr;
  QPushButton* m_start = nullptr;
  QPushButton* m_record = nullptr;
  QPushButton* m_zero = nullptr;
  QPushButton* m_cancel = nullptr;
};

}  // namespace varendal
