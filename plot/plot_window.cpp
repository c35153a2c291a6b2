#include "plot_window.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPixmap>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QValueAxis>

#include "level_view.h"
#include "plot_span.h"

namespace varendal {

namespace {

constexpr int kSidePanelWidth = 320;
constexpr double kAngleLimit = 400.0;  // beyond the sensor's ±327.68°

QDoubleSpinBox* angleBox(const char* name, double min, double max, double value, int decimals,
                         double step) {
  auto* box = new QDoubleSpinBox;
  box->setObjectName(QString::fromLatin1(name));
  box->setRange(min, max);
  box->setDecimals(decimals);
  box->setSingleStep(step);
  box->setSuffix(QStringLiteral("°"));
  box->setValue(value);
  return box;
}

QList<QPointF> chartPoints(const std::vector<ThinPoint>& points) {
  QList<QPointF> out;
  out.reserve(static_cast<qsizetype>(points.size()));
  for (const ThinPoint& p : points) out.append(QPointF(p.ms, p.centi / 100.0));
  return out;
}

QLabel* figureLabel(const char* name) {
  auto* label = new QLabel;
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// The figures as a small table with the rate and steadiness lines below it.
QString figuresHtml(const PlotPicture& picture) {
  QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\">");
  for (const QStringList& row : picture.figureTable) {
    html += QStringLiteral("<tr>");
    for (const QString& cell : row) {
      html += QStringLiteral("<td align=\"right\">%1</td>").arg(cell.toHtmlEscaped());
    }
    html += QStringLiteral("</tr>");
  }
  html += QStringLiteral("</table>");
  for (const QString& line : picture.figureLines) html += line.toHtmlEscaped() + "<br>";
  return html;
}

QString documentsPath(const QString& name) {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QDir(dir.isEmpty() ? QDir::homePath() : dir).filePath(name);
}

QString stampedName(const char* suffix) {
  return QStringLiteral("倾角曲线 %1.%2")
      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")),
           QString::fromLatin1(suffix));
}

}  // namespace

PlotWindow::PlotWindow(PlotModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
  setWindowFlag(Qt::Window);
  setWindowTitle(QStringLiteral("曲线图"));
  setObjectName(QStringLiteral("plotWindow"));
  buildChart();

  auto* left = new QVBoxLayout;
  left->addWidget(buildControls());
  left->addWidget(m_chartView, 1);
  m_status = figureLabel("statusLabel");
  left->addWidget(m_status);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addWidget(buildSidePanel());

  connectControls();
  m_timer.setInterval(kRedrawIntervalMs);
  connect(&m_timer, &QTimer::timeout, this, &PlotWindow::refresh);
  resize(960, 580);
}

void PlotWindow::buildChart() {
  m_chart = new QChart;
  m_chart->setAnimationOptions(QChart::NoAnimation);
  m_chart->legend()->setAlignment(Qt::AlignTop);
  m_chart->setMargins(QMargins(4, 4, 4, 4));
  m_xSeries = new QLineSeries;
  m_xSeries->setName(QStringLiteral("X轴"));
  m_ySeries = new QLineSeries;
  m_ySeries->setName(QStringLiteral("Y轴"));
  m_chart->addSeries(m_xSeries);
  m_chart->addSeries(m_ySeries);
  m_timeAxis = new QDateTimeAxis;
  m_timeAxis->setTickCount(6);
  m_valueAxis = new QValueAxis;
  m_valueAxis->setTitleText(QStringLiteral("角度（°）"));
  m_valueAxis->setLabelFormat(QStringLiteral("%.2f"));
  m_valueAxis->setTickType(QValueAxis::TicksDynamic);
  m_valueAxis->setTickAnchor(0.0);
  m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
  m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
  for (QLineSeries* s : {m_xSeries, m_ySeries}) {
    s->attachAxis(m_timeAxis);
    s->attachAxis(m_valueAxis);
  }
  m_chartView = new QChartView(m_chart);
  m_chartView->setObjectName(QStringLiteral("chartView"));
  m_chartView->setRenderHint(QPainter::Antialiasing);
  m_chartView->setMinimumSize(320, 240);
}

QWidget* PlotWindow::buildControls() {
  m_span = new QComboBox;
  m_span->setObjectName(QStringLiteral("spanBox"));
  for (const PlotSpan& span : kPlotSpans) m_span->addItem(QString::fromUtf8(span.label));
  m_manualRange = new QCheckBox(QStringLiteral("手动范围"));
  m_manualRange->setObjectName(QStringLiteral("manualRangeBox"));
  m_rangeMin = angleBox("rangeMinBox", -kAngleLimit, kAngleLimit, -1.0, 2, 0.1);
  m_rangeMax = angleBox("rangeMaxBox", -kAngleLimit, kAngleLimit, 1.0, 2, 0.1);
  m_rangeMin->setEnabled(false);
  m_rangeMax->setEnabled(false);

  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(QStringLiteral("时间跨度")));
  layout->addWidget(m_span);
  layout->addSpacing(16);
  layout->addWidget(m_manualRange);
  layout->addWidget(new QLabel(QStringLiteral("最小")));
  layout->addWidget(m_rangeMin);
  layout->addWidget(new QLabel(QStringLiteral("最大")));
  layout->addWidget(m_rangeMax);
  layout->addStretch(1);
  return row;
}

QWidget* PlotWindow::buildSidePanel() {
  m_level = new LevelView;
  m_tolerance = angleBox("toleranceBox", 0.01, 10.0, LevelState::kDefaultTolerance, 2, 0.01);
  m_threshold = angleBox("thresholdBox", 0.001, 1.0, LevelState::kDefaultSteadyThreshold, 3, 0.005);
  auto* levelBox = new QGroupBox(QStringLiteral("水平"));
  auto* levelLayout = new QVBoxLayout(levelBox);
  levelLayout->addWidget(m_level, 1);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("容差半径"), m_tolerance);
  form->addRow(QStringLiteral("稳定阈值"), m_threshold);
  levelLayout->addLayout(form);

  m_figures = figureLabel("figuresLabel");
  m_figures->setTextFormat(Qt::RichText);
  auto* figuresBox = new QGroupBox(QStringLiteral("所选时段"));
  (new QVBoxLayout(figuresBox))->addWidget(m_figures);
  m_health = figureLabel("healthLabel");
  auto* healthBox = new QGroupBox(QStringLiteral("链路"));
  (new QVBoxLayout(healthBox))->addWidget(m_health);

  auto* exportCsv = new QPushButton(QStringLiteral("导出CSV"));
  exportCsv->setObjectName(QStringLiteral("exportCsvButton"));
  connect(exportCsv, &QPushButton::clicked, this, &PlotWindow::pickCsvFile);
  auto* savePicture = new QPushButton(QStringLiteral("保存图片"));
  savePicture->setObjectName(QStringLiteral("savePictureButton"));
  connect(savePicture, &QPushButton::clicked, this, &PlotWindow::pickPictureFile);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(exportCsv);
  buttons->addWidget(savePicture);
  m_autoReconnect = new QCheckBox(QStringLiteral("自动重连"));
  m_autoReconnect->setObjectName(QStringLiteral("autoReconnectBox"));
  m_autoReconnect->setChecked(true);

  auto* panel = new QWidget;
  panel->setFixedWidth(kSidePanelWidth);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(levelBox, 1);
  layout->addWidget(figuresBox);
  layout->addWidget(healthBox);
  layout->addLayout(buttons);
  layout->addWidget(m_autoReconnect);
  return panel;
}

void PlotWindow::connectControls() {
  connect(m_span, &QComboBox::currentIndexChanged, this, &PlotWindow::markDirty);
  connect(m_manualRange, &QCheckBox::toggled, this, [this](bool on) {
    if (on) {
      // Start from what is shown, so switching to a manual range does not jump.
      m_rangeMin->setValue(m_shownRange.min);
      m_rangeMax->setValue(m_shownRange.max);
    }
    m_rangeMin->setEnabled(on);
    m_rangeMax->setEnabled(on);
    markDirty();
  });
  for (QDoubleSpinBox* box : {m_rangeMin, m_rangeMax, m_tolerance, m_threshold}) {
    connect(box, &QDoubleSpinBox::valueChanged, this, &PlotWindow::markDirty);
  }
  connect(m_autoReconnect, &QCheckBox::toggled, this, &PlotWindow::autoReconnectChanged);
}

PlotSettings PlotWindow::settings() const {
  return {static_cast<std::size_t>(std::max(m_span->currentIndex(), 0)), m_manualRange->isChecked(),
          m_rangeMin->value(), m_rangeMax->value()};
}

LevelState PlotWindow::levelSettings() const {
  LevelState level;
  level.setToleranceRadius(m_tolerance->value());
  level.setSteadinessThreshold(m_threshold->value());
  return level;
}

int PlotWindow::slices() const {
  const int area = static_cast<int>(m_chart->plotArea().width());
  return std::max(1, area > 0 ? area : m_chartView->width());
}

void PlotWindow::refresh() {
  if (m_dirty || m_model.revision() != m_drawnRevision) {
    redraw();
  } else if (++m_ticksSinceHealth >= kHealthEveryTicks) {
    showHealth();
  }
}

void PlotWindow::redraw() {
  m_drawnRevision = m_model.revision();
  m_dirty = false;
  const PlotPicture picture = PlotPresenter::picture(m_model, settings(), levelSettings(), slices(),
                                                     QDateTime::currentMSecsSinceEpoch());
  showPicture(picture);
  showHealth();
}

void PlotWindow::showPicture(const PlotPicture& picture) {
  m_xSeries->replace(chartPoints(picture.series.x));
  m_ySeries->replace(chartPoints(picture.series.y));
  const bool seconds = m_span->currentIndex() < 2;
  m_timeAxis->setFormat(seconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
  m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(picture.fromMs),
                       QDateTime::fromMSecsSinceEpoch(picture.toMs));
  m_valueAxis->setRange(picture.range.min, picture.range.max);
  m_valueAxis->setTickInterval(PlotPresenter::tickStep(picture.range));
  m_shownRange = picture.range;
  m_level->setState(picture.level);
  m_figures->setText(figuresHtml(picture));
}

void PlotWindow::showHealth() {
  m_ticksSinceHealth = 0;
  const QStringList lines =
      PlotPresenter::healthLines(m_model, QDateTime::currentMSecsSinceEpoch());
  m_health->setText(lines.join(QLatin1Char('\n')));
}

CsvStatus PlotWindow::exportCsvTo(const QString& path) {
  const CsvStatus status = CsvExport::write(path, m_model.points(), QTimeZone::systemTimeZone());
  m_status->setText(status.message);
  return status;
}

bool PlotWindow::savePictureTo(const QString& path) {
  const bool saved = m_chartView->grab().save(path, "PNG");
  m_status->setText(saved ? QStringLiteral("已保存图片：%1").arg(path)
                          : QStringLiteral("图片保存失败：%1").arg(path));
  return saved;
}

void PlotWindow::pickCsvFile() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出CSV"),
                                                    documentsPath(stampedName("csv")),
                                                    QStringLiteral("CSV (*.csv)"));
  if (!path.isEmpty()) exportCsvTo(path);
}

void PlotWindow::pickPictureFile() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("保存图片"),
                                                    documentsPath(stampedName("png")),
                                                    QStringLiteral("PNG (*.png)"));
  if (!path.isEmpty()) savePictureTo(path);
}

void PlotWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  markDirty();
  m_timer.start();
}

void PlotWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Nothing to draw while closed; the model keeps collecting.
  m_timer.stop();
}

void PlotWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  markDirty();
}

}  // namespace varendal
