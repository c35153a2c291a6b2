#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include "csv_export.h"
#include "level_state.h"
#include "plot_model.h"
#include "plot_presenter.h"

class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QDateTimeAxis;
class QDoubleSpinBox;
class QLabel;
class QLineSeries;
class QValueAxis;

namespace varendal {

class LevelView;

// The "曲线图" window: X and Y against time, the bubble level, the figures of the shown
// span and of the link. It only reads the model, which the program owns, and redraws from
// its own timer when something changed, so closing it loses nothing and acquisition never
// waits for it.
class PlotWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRedrawIntervalMs = 33;
  // Link figures move with the clock even without new frames (the received rate decays).
  static constexpr int kHealthEveryTicks = 15;

  explicit PlotWindow(PlotModel& model, QWidget* parent = nullptr);

  QCheckBox* autoReconnectBox() const { return m_autoReconnect; }
  QChartView* chartView() const { return m_chartView; }
  QLabel* statusLabel() const { return m_status; }

  // One timer event: redraws when the model or a setting changed since the last drawing.
  void refresh();
  // Draws now.
  void redraw();
  CsvStatus exportCsvTo(const QString& path);
  bool savePictureTo(const QString& path);

 signals:
  void autoReconnectChanged(bool on);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildControls();
  QWidget* buildSidePanel();
  void buildChart();
  void connectControls();
  PlotSettings settings() const;
  LevelState levelSettings() const;
  int slices() const;
  void showPicture(const PlotPicture& picture);
  void showHealth();
  void pickCsvFile();
  void pickPictureFile();
  void markDirty() { m_dirty = true; }

  PlotModel& m_model;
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
  LevelView* m_level = nullptr;
  QDoubleSpinBox* m_tolerance = nullptr;
  QDoubleSpinBox* m_threshold = nullptr;
  QLabel* m_figures = nullptr;
  QLabel* m_health = nullptr;
  QCheckBox* m_autoReconnect = nullptr;
  QLabel* m_status = nullptr;
};

}  // namespace varendal
