#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include "csv_export.h"
#include "level_state.h"
#include "plot_model.h"
#include "plot_presenter.h"
#include "reference_store.h"
#include "relative_zero.h"
#include "reversal_measurement.h"

class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QDateTimeAxis;
class QDoubleSpinBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QSpinBox;
class QValueAxis;

namespace varendal {

class LevelView;
class ReversalPanel;

// The "曲线图" window: X and Y against time, the bubble level, the figures of the shown
// span and of the link, the relative zero, the unit, the averaging and the reversal. It only
// reads the model, which the program owns, and redraws from its own timer when something
// changed, so closing it loses nothing and acquisition never waits for it. Nothing here
// sends to the sensor or touches the log.
class PlotWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRedrawIntervalMs = 33;
  // Link figures move with the clock even without new frames (the received rate decays).
  static constexpr int kHealthEveryTicks = 15;

  // configFile keeps the relative zero of each port across restarts.
  explicit PlotWindow(PlotModel& model, const QString& configFile = ReferenceStore::defaultFile(),
                      QWidget* parent = nullptr);

  QCheckBox* autoReconnectBox() const { return m_autoReconnect; }
  QChartView* chartView() const { return m_chartView; }
  QLabel* statusLabel() const { return m_status; }
  // The broker's state and queue under the link figures, and an alarm ("超限", "无数据") in
  // red beside it; both empty while nothing is published.
  void setPublishState(const QString& state, const QString& alarm);

  // The port whose relative zero is in use (its device path); takes the one kept for it.
  void setPort(const QString& devicePath);
  const std::optional<AxisPair>& reference() const { return m_zero.reference(); }
  AngleUnit unit() const;

  // One timer event: redraws when the model or a setting changed since the last drawing.
  void refresh();
  // Draws now.
  void redraw();
  CsvStatus exportCsvTo(const QString& path);
  bool savePictureTo(const QString& path);

 signals:
  void autoReconnectChanged(bool on);
  // The relative zero in use changed (set, cleared, or another port's taken); degrees.
  void referenceChanged(bool set, double x, double y);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildControls();
  QWidget* buildAverageControls();
  QWidget* buildSidePanel();
  QWidget* buildReadingBox();
  void buildChart();
  void connectControls();
  void connectZeroAndReversal();
  PlotSettings settings() const;
  AverageSettings averageSettings() const;
  LevelState levelSettings() const;
  int slices() const;
  void showPicture(const PlotPicture& picture);
  void showHealth();
  void changeUnit(AngleUnit to);
  void takeZero();
  void useReference(const std::optional<AxisPair>& reference);
  void recordReversal();
  void pickCsvFile();
  void pickPictureFile();
  void markDirty() { m_dirty = true; }

  PlotModel& m_model;
  RelativeZero m_zero;
  ReversalMeasurement m_reversal;
  AngleUnit m_shownUnit = AngleUnit::Degree;
  QTimer m_timer;
  quint64 m_drawnRevision = 0;
  bool m_dirty = true;
  int m_ticksSinceHealth = 0;
  ValueRange m_shownRange;

  QChart* m_chart = nullptr;
  QChartView* m_chartView = nullptr;
  QLineSeries* m_xSeries = nullptr;
  QLineSeries* m_ySeries = nullptr;
  QDateTimeAxis* m_timeAxis = nullptr;
  QValueAxis* m_valueAxis = nullptr;
  QComboBox* m_span = nullptr;
  QCheckBox* m_manualRange = nullptr;
  QDoubleSpinBox* m_rangeMin = nullptr;
  QDoubleSpinBox* m_rangeMax = nullptr;
  QComboBox* m_unit = nullptr;
  QComboBox* m_average = nullptr;
  QSpinBox* m_averageFrames = nullptr;
  QDoubleSpinBox* m_averageTime = nullptr;
  QLabel* m_reading = nullptr;
  QLabel* m_referenceLabel = nullptr;
  QPushButton* m_zeroButton = nullptr;
  QPushButton* m_clearZeroButton = nullptr;
  LevelView* m_level = nullptr;
  QDoubleSpinBox* m_tolerance = nullptr;
  QDoubleSpinBox* m_threshold = nullptr;
  QLabel* m_figures = nullptr;
  ReversalPanel* m_reversalPanel = nullptr;
  QLabel* m_health = nullptr;
  QLabel* m_publish = nullptr;
  QCheckBox* m_autoReconnect = nullptr;
  QLabel* m_status = nullptr;
};

}  // namespace varendal
