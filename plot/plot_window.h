#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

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
class QGroupBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QSpinBox;
class QValueAxis;

namespace varendal {

class DegreeBox;
class LevelView;
class ReversalPanel;

// The "曲线图" window: X and Y against time, the bubble level, the figures of the shown
// span and of the link, the relative zero, the unit, the averaging and the reversal. It only
// reads the model, which the program owns, and redraws from its own timer when something
// changed, so closing it loses nothing and acquisition never waits for it. Nothing here
// sends to the sensor or touches the log. It shows a replayed record the same way.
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
  QComboBox* spanBox() const { return m_span; }
  QComboBox* addressBox() const { return m_address; }

  // A record instead of a port: the spans offer the whole record ("全部"), chosen at first,
  // and end at its last row; the link, the reversal and the auto reconnect, which need a
  // live port, are hidden.
  void showRecord(const TimeRange& record);
  // The addresses of a record of several sensors, the shown one first; the box to choose
  // one is there only for two or more.
  void setAddresses(const std::vector<quint8>& addresses);
  // Shows another model, such as a record's other address; it must outlive the window.
  void setModel(PlotModel& model);
  // The broker's state and queue under the link figures, and an alarm ("超限", "无数据") in
  // red beside it; both empty while nothing is published.
  void setPublishState(const QString& state, const QString& alarm);

  // The sensor whose relative zero is in use, by its lasting key (a record file's name in
  // replay); takes the one kept for it. A sensor of this run only comes with unkept, why its
  // zero is not kept: its key then only tells it from the others.
  void setZeroKey(const QString& key, const QString& unkept = QString());
  // A zero kept under the device path alone may be another sensor's: it is removed, and said.
  void dropPathZero(const QString& devicePath);
  const std::optional<AxisPair>& reference() const { return m_zero.reference(); }
  AngleUnit unit() const;
  // What the controls are set to, in the shown unit, as the next redraw takes them.
  PlotSettings plotSettings() const;
  LevelState levelSettings() const;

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
  // The operator chose another address of a record.
  void addressChosen(quint8 address);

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
  AverageSettings averageSettings() const;
  int slices() const;
  // The clock of the link figures: a record's last row stands still.
  qint64 nowMs() const;
  void showPicture(const PlotPicture& picture);
  void showHealth();
  void changeUnit(AngleUnit to);
  void takeZero();
  void useReference(const std::optional<AxisPair>& reference);
  void recordReversal();
  void pickCsvFile();
  void pickPictureFile();
  void markDirty() { m_dirty = true; }

  PlotModel* m_model;
  std::optional<TimeRange> m_record;
  RelativeZero m_zero;
  QString m_unkept;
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
  QLabel* m_addressLabel = nullptr;
  QComboBox* m_address = nullptr;
  QCheckBox* m_manualRange = nullptr;
  DegreeBox* m_rangeMin = nullptr;
  DegreeBox* m_rangeMax = nullptr;
  QComboBox* m_unit = nullptr;
  QComboBox* m_average = nullptr;
  QSpinBox* m_averageFrames = nullptr;
  QDoubleSpinBox* m_averageTime = nullptr;
  QLabel* m_reading = nullptr;
  QLabel* m_referenceLabel = nullptr;
  QPushButton* m_zeroButton = nullptr;
  QPushButton* m_clearZeroButton = nullptr;
  LevelView* m_level = nullptr;
  DegreeBox* m_tolerance = nullptr;
  DegreeBox* m_threshold = nullptr;
  QLabel* m_figures = nullptr;
  ReversalPanel* m_reversalPanel = nullptr;
  QLabel* m_health = nullptr;
  QGroupBox* m_healthBox = nullptr;
  QLabel* m_publish = nullptr;
  QCheckBox* m_autoReconnect = nullptr;
  QLabel* m_status = nullptr;
};

}  // namespace varendal
