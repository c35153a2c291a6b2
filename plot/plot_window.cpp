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
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QValueAxis>

#include "degree_box.h"
#include "level_view.h"
#include "plot_span.h"
#include "reversal_panel.h"
#include "time_axis_format.h"

namespace varendal {

namespace {

constexpr int kSidePanelWidth = 320;

// The chart takes time as a floating-point x; epoch milliseconds are far below the point where a
// double loses whole numbers.
QList<QPointF> chartPoints(const std::vector<ShownPoint>& points) {
  QList<QPointF> out;
  out.reserve(static_cast<qsizetype>(points.size()));
  for (const ShownPoint& p : points) out.append(QPointF(p.ms, p.value));
  return out;
}

// Bounds of the level's setting boxes, in degrees.
constexpr DegreeBox::Bounds kToleranceBounds{0.01, 10.0, 0.01};
constexpr DegreeBox::Bounds kThresholdBounds{0.001, 1.0, 0.005};

// The button has no parent yet; the layout it is put into hands it to the widget that owns that
// layout.
QPushButton* button(const char* text, const char* name) {
  auto* b = new QPushButton(QString::fromUtf8(text));
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

// Plain text is the default, so figures are never read as markup. The publish and figures labels
// switch to rich text, and whatever is put into those has to be escaped first.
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
  // Without points the picture has no table rows; the table is then empty and only the lines below
  // it show.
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
  // Where the system names no documents folder, the home folder is proposed.
  return QDir(dir.isEmpty() ? QDir::homePath() : dir).filePath(name);
}

// The time uses dots, as in 13.05.09, because Windows does not allow a colon in a file name.
QString stampedName(const char* suffix) {
  return QStringLiteral("倾角曲线 %1.%2")
      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")),
           QString::fromLatin1(suffix));
}

}  // namespace

void PlotWindow::setPublishState(const QString& state, const QString& alarm) {
  // The label shows rich text, so both strings are escaped; otherwise a < in a message would be
  // taken for a tag. The alarm follows the state in red and is left out when empty.
  QString text = state.toHtmlEscaped();
  if (!alarm.isEmpty())
    text += QStringLiteral(" <span style=\"color:red\">%1</span>").arg(alarm.toHtmlEscaped());
  m_publish->setText(text);
}

// The window keeps a pointer to the model and does not own it, so the model must outlive the
// window or be replaced through setModel first.
PlotWindow::PlotWindow(PlotModel& model, const QString& configFile, QWidget* parent)
    : QWidget(parent), m_model(&model), m_zero(ReferenceStore(configFile)) {
  setWindowFlag(Qt::Window);
  setWindowTitle(QStringLiteral("曲线图"));
  setObjectName(QStringLiteral("plotWindow"));
  buildChart();

  m_health = figureLabel("healthLabel");
  m_healthBox = new QGroupBox(QStringLiteral("链路"));
  m_publish = figureLabel("publishLabel");
  m_publish->setTextFormat(Qt::RichText);
  auto* healthLayout = new QVBoxLayout(m_healthBox);
  healthLayout->addWidget(m_health);
  healthLayout->addWidget(m_publish);
  auto* below = new QHBoxLayout;
  m_reversalPanel = new ReversalPanel;
  below->addWidget(m_reversalPanel, 1);
  below->addWidget(m_healthBox, 1);

  auto* left = new QVBoxLayout;
  left->addWidget(buildControls());
  left->addWidget(buildAverageControls());
  left->addWidget(m_chartView, 1);
  left->addLayout(below);
  m_status = figureLabel("statusLabel");
  left->addWidget(m_status);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addWidget(buildSidePanel());

  // Both connect calls come after all the build calls, because they use the widget pointers those
  // calls fill in. Initial values set while building therefore reach none of these handlers.
  connectControls();
  connectZeroAndReversal();
  // Only the interval is set here; showEvent starts the timer.
  m_timer.setInterval(kRedrawIntervalMs);
  connect(&m_timer, &QTimer::timeout, this, &PlotWindow::refresh);
  resize(1000, 700);
}

// The series and axes must be added to the chart before a series can be attached to an axis. The
// chart then owns them, and the chart view owns the chart.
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
  // Six ticks cut the time axis into five equal parts, 2 seconds each for the 10 second span.
  m_timeAxis->setTickCount(6);
  m_valueAxis = new QValueAxis;
  m_valueAxis->setTitleText(QStringLiteral("角度（°）"));
  m_valueAxis->setLabelFormat(QStringLiteral("%.2f"));
  m_valueAxis->setTickType(QValueAxis::TicksDynamic);
  // Dynamic ticks are counted from this anchor, so they fall on multiples of the step: a range of
  // 0.9 to 2.1 with step 0.2 has ticks at 1.0, 1.2 and so on up to 2.0, not at its odd lower end.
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
  // The item's position is the index into kPlotSpans, so the order must match. showRecord appends
  // the whole span after these.
  for (const PlotSpan& span : kPlotSpans) m_span->addItem(QString::fromUtf8(span.label));
  m_address = new QComboBox;
  m_address->setObjectName(QStringLiteral("addressBox"));
  m_addressLabel = new QLabel(QStringLiteral("地址"));
  // Hidden until setAddresses brings more than one address to choose from.
  m_address->setVisible(false);
  m_addressLabel->setVisible(false);
  m_manualRange = new QCheckBox(QStringLiteral("手动范围"));
  m_manualRange->setObjectName(QStringLiteral("manualRangeBox"));
  m_rangeMin = new DegreeBox("rangeMinBox", -1.0, std::nullopt, &AngleUnitInfo::decimals);
  m_rangeMax = new DegreeBox("rangeMaxBox", 1.0, std::nullopt, &AngleUnitInfo::decimals);
  m_rangeMin->box()->setEnabled(false);
  m_rangeMax->box()->setEnabled(false);

  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(QStringLiteral("时间跨度")));
  layout->addWidget(m_span);
  layout->addSpacing(16);
  layout->addWidget(m_addressLabel);
  layout->addWidget(m_address);
  layout->addWidget(m_manualRange);
  layout->addWidget(new QLabel(QStringLiteral("最小")));
  layout->addWidget(m_rangeMin->box());
  layout->addWidget(new QLabel(QStringLiteral("最大")));
  layout->addWidget(m_rangeMax->box());
  layout->addStretch(1);
  return row;
}

QWidget* PlotWindow::buildAverageControls() {
  m_unit = new QComboBox;
  m_unit->setObjectName(QStringLiteral("unitBox"));
  // Filled in the order of kAngleUnits, since the handler in connectControls turns the chosen
  // position back into a unit by that index.
  for (const AngleUnitInfo& unit : kAngleUnits) m_unit->addItem(QString::fromUtf8(unit.name));
  m_average = new QComboBox;
  m_average->setObjectName(QStringLiteral("averageBox"));
  // The order of these entries must match kKinds in averageSettings.
  m_average->addItems(
      {QStringLiteral("不平均"), QStringLiteral("滑动平均"), QStringLiteral("指数平均")});
  m_averageFrames = new QSpinBox;
  m_averageFrames->setObjectName(QStringLiteral("averageFramesBox"));
  m_averageFrames->setRange(ReadingAverage::kMinFrames, ReadingAverage::kMaxFrames);
  m_averageFrames->setValue(AverageSettings{}.frames);
  m_averageFrames->setSuffix(QStringLiteral(" 帧"));
  m_averageTime = new QDoubleSpinBox;
  m_averageTime->setObjectName(QStringLiteral("averageTimeBox"));
  m_averageTime->setRange(ReadingAverage::kMinTimeConstant, ReadingAverage::kMaxTimeConstant);
  m_averageTime->setDecimals(1);
  m_averageTime->setSingleStep(0.5);
  m_averageTime->setValue(AverageSettings{}.timeConstantSeconds);
  m_averageTime->setSuffix(QStringLiteral(" 秒"));
  // No averaging is selected at first, so neither parameter applies yet; the handler of the
  // average box shows the one that belongs to the chosen kind.
  m_averageFrames->setVisible(false);
  m_averageTime->setVisible(false);

  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(QStringLiteral("单位")));
  layout->addWidget(m_unit);
  layout->addSpacing(16);
  layout->addWidget(new QLabel(QStringLiteral("读数平均")));
  layout->addWidget(m_average);
  layout->addWidget(m_averageFrames);
  layout->addWidget(m_averageTime);
  layout->addStretch(1);
  return row;
}

QWidget* PlotWindow::buildReadingBox() {
  m_reading = figureLabel("readingLabel");
  QFont big = m_reading->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  m_reading->setFont(big);
  m_referenceLabel = figureLabel("referenceLabel");
  m_zeroButton = button("相对零点", "zeroButton");
  m_clearZeroButton = button("清除零点", "clearZeroButton");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_zeroButton);
  buttons->addWidget(m_clearZeroButton);
  auto* box = new QGroupBox(QStringLiteral("读数"));
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(m_reading);
  layout->addWidget(m_referenceLabel);
  layout->addLayout(buttons);
  return box;
}

QWidget* PlotWindow::buildSidePanel() {
  m_level = new LevelView;
  m_tolerance = new DegreeBox("toleranceBox", LevelState::kDefaultTolerance, kToleranceBounds,
                              &AngleUnitInfo::decimals);
  m_threshold = new DegreeBox("thresholdBox", LevelState::kDefaultSteadyThreshold, kThresholdBounds,
                              &AngleUnitInfo::fineDecimals);
  auto* levelBox = new QGroupBox(QStringLiteral("水平"));
  auto* levelLayout = new QVBoxLayout(levelBox);
  levelLayout->addWidget(m_level, 1);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("容差半径"), m_tolerance->box());
  form->addRow(QStringLiteral("稳定阈值"), m_threshold->box());
  levelLayout->addLayout(form);

  m_figures = figureLabel("figuresLabel");
  m_figures->setTextFormat(Qt::RichText);
  auto* figuresBox = new QGroupBox(QStringLiteral("所选时段"));
  (new QVBoxLayout(figuresBox))->addWidget(m_figures);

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
  // Set before connectControls runs, so this initial tick does not emit autoReconnectChanged.
  m_autoReconnect->setChecked(true);

  auto* panel = new QWidget;
  panel->setFixedWidth(kSidePanelWidth);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(buildReadingBox());
  layout->addWidget(levelBox, 1);
  layout->addWidget(figuresBox);
  layout->addLayout(buttons);
  layout->addWidget(m_autoReconnect);
  return panel;
}

void PlotWindow::connectControls() {
  connect(m_span, &QComboBox::currentIndexChanged, this, &PlotWindow::markDirty);
  // activated fires only when the user picks an entry, unlike currentIndexChanged, so refilling
  // the list in setAddresses does not ask for another address.
  connect(m_address, &QComboBox::activated, this, [this](int index) {
    emit addressChosen(static_cast<quint8>(m_address->itemData(index).toUInt()));
  });
  connect(m_manualRange, &QCheckBox::toggled, this, [this](bool on) {
    if (on) {
      // Start from what is shown, so switching to a manual range does not jump.
      m_rangeMin->enter(m_shownRange.min);
      m_rangeMax->enter(m_shownRange.max);
    }
    m_rangeMin->box()->setEnabled(on);
    m_rangeMax->box()->setEnabled(on);
    markDirty();
  });
  for (DegreeBox* box : {m_rangeMin, m_rangeMax, m_tolerance, m_threshold}) {
    connect(box, &DegreeBox::edited, this, &PlotWindow::markDirty);
  }
  connect(m_autoReconnect, &QCheckBox::toggled, this, &PlotWindow::autoReconnectChanged);
  connect(m_unit, &QComboBox::currentIndexChanged, this, [this](int index) {
    // An empty selection is reported as -1 and counts as the first unit.
    changeUnit(kAngleUnits[static_cast<std::size_t>(std::max(index, 0))].unit);
  });
  connect(m_average, &QComboBox::currentIndexChanged, this, [this] {
    m_averageFrames->setVisible(averageSettings().kind == AverageKind::Moving);
    m_averageTime->setVisible(averageSettings().kind == AverageKind::Exponential);
    markDirty();
  });
  connect(m_averageFrames, &QSpinBox::valueChanged, this, &PlotWindow::markDirty);
  connect(m_averageTime, &QDoubleSpinBox::valueChanged, this, &PlotWindow::markDirty);
}

void PlotWindow::connectZeroAndReversal() {
  connect(m_zeroButton, &QPushButton::clicked, this, &PlotWindow::takeZero);
  connect(m_clearZeroButton, &QPushButton::clicked, this, [this] { useReference(std::nullopt); });
  connect(m_reversalPanel, &ReversalPanel::startClicked, this, [this] {
    m_reversal.start();
    markDirty();
  });
  connect(m_reversalPanel, &ReversalPanel::recordClicked, this, &PlotWindow::recordReversal);
  connect(m_reversalPanel, &ReversalPanel::zeroClicked, this, [this] {
    // Until the reversal has a result this does nothing; afterwards its offset becomes the zero,
    // by the same path as the zero button.
    if (const auto result = m_reversal.result()) useReference(result->offset);
  });
  connect(m_reversalPanel, &ReversalPanel::cancelClicked, this, [this] {
    m_reversal.cancel();
    markDirty();
  });
}

PlotSettings PlotWindow::plotSettings() const {
  PlotSettings s;
  const auto span = static_cast<std::size_t>(std::max(m_span->currentIndex(), 0));
  s.spanIndex = std::min(span, kPlotSpans.size() - 1);
  // With four fixed spans, position 4 is the whole span; spanIndex is held at 3 then, so it stays
  // a valid index although it is not used.
  s.wholeSpan = span >= kPlotSpans.size();
  s.record = m_record;
  s.manualRange = m_manualRange->isChecked();
  s.manualMin = m_rangeMin->value();
  s.manualMax = m_rangeMax->value();
  s.unit = m_shownUnit;
  // Taken from m_zero at each redraw, so a new zero applies to the points already drawn as well,
  // not just to later ones.
  s.reference = m_zero.reference();
  s.average = averageSettings();
  return s;
}

AverageSettings PlotWindow::averageSettings() const {
  constexpr AverageKind kKinds[] = {AverageKind::None, AverageKind::Moving,
                                    AverageKind::Exponential};
  // The clamp keeps the index inside kKinds; without a selection, -1 becomes 0, no averaging.
  return {kKinds[std::clamp(m_average->currentIndex(), 0, 2)], m_averageFrames->value(),
          m_averageTime->value()};
}

AngleUnit PlotWindow::unit() const { return m_shownUnit; }

void PlotWindow::changeUnit(AngleUnit to) {
  if (to == m_shownUnit) return;
  m_shownUnit = to;
  // The settings stay in degrees; the boxes only show them in the new unit.
  for (DegreeBox* box : {m_rangeMin, m_rangeMax, m_tolerance, m_threshold}) box->showIn(to);
  markDirty();
}

// Switches the window to a replay. The controls that only make sense on a live line are hidden,
// and the shown span starts out as the whole record.
void PlotWindow::showRecord(const TimeRange& record) {
  m_record = record;
  // The entry is added only while the list holds just the fixed spans, so showing a second record
  // does not add it twice.
  if (m_span->count() == static_cast<int>(kPlotSpans.size())) {
    m_span->addItem(QString::fromUtf8(kWholeSpanLabel));
  }
  m_span->setCurrentIndex(static_cast<int>(kPlotSpans.size()));
  m_healthBox->setVisible(false);
  m_reversalPanel->setVisible(false);
  m_autoReconnect->setVisible(false);
  markDirty();
}

void PlotWindow::setAddresses(const std::vector<quint8>& addresses) {
  m_address->clear();
  // The address is stored with the entry as its data, and connectControls reads it from there
  // rather than from the text.
  for (const quint8 address : addresses) m_address->addItem(QString::number(address), address);
  m_address->setVisible(addresses.size() > 1);
  m_addressLabel->setVisible(addresses.size() > 1);
}

void PlotWindow::setModel(PlotModel& model) {
  m_model = &model;
  // Needed because the new model's revision may happen to equal the one last drawn, and refresh
  // would then see no change.
  markDirty();
}

void PlotWindow::setZeroKey(const QString& key, const QString& unkept) {
  m_unkept = unkept;
  const bool changed = m_zero.setKey(key, unkept.isEmpty());
  if (!m_zero.refused().isEmpty()) m_status->setText(m_zero.refused());
  if (!changed) return;
  const std::optional<AxisPair>& r = m_zero.reference();
  emit referenceChanged(r.has_value(), r ? r->x : 0.0, r ? r->y : 0.0);
  markDirty();
}

void PlotWindow::dropPathZero(const QString& devicePath) {
  if (!m_zero.store().dropPathEntry(devicePath)) return;
  m_status->setText(
      QStringLiteral("按串口 %1 保存的旧零点已删除（它可能属于另一传感器），请重新设定")
          .arg(devicePath));
}

void PlotWindow::takeZero() {
  // The zero is the mean over the last second of points, whatever averaging is chosen for the
  // reading. Without points the existing zero stays.
  const std::optional<AxisPair> mean = RelativeZero::lastSecondMean(m_model->points());
  if (!mean) {
    m_status->setText(QStringLiteral("无数据，未设零点"));
    return;
  }
  useReference(mean);
}

void PlotWindow::useReference(const std::optional<AxisPair>& reference) {
  const bool kept = reference ? m_zero.set(*reference) : m_zero.clear();
  QString text = reference ? QStringLiteral("已设相对零点：%1")
                                 .arg(ShownScale(m_shownUnit, std::nullopt).anglesText(*reference))
                           : QStringLiteral("已清除零点");
  if (!kept) {
    text += !m_zero.keeps() ? QStringLiteral("（%1，不保存）")
                                  .arg(m_unkept.isEmpty() ? QStringLiteral("未选串口") : m_unkept)
                            : QStringLiteral("（未能保存：%1）").arg(m_zero.store().file());
  }
  m_status->setText(text);
  emit referenceChanged(reference.has_value(), reference ? reference->x : 0.0,
                        reference ? reference->y : 0.0);
  markDirty();
}

void PlotWindow::recordReversal() {
  // The mean may be empty; record then returns false and the user is told that nothing was
  // recorded.
  if (!m_reversal.record(RelativeZero::lastSecondMean(m_model->points()))) {
    m_status->setText(QStringLiteral("无数据，未记录"));
  }
  markDirty();
}

// Carries only the ring and the threshold. PlotPresenter::picture fills in the bubble and
// steadiness on its own copy.
LevelState PlotWindow::levelSettings() const {
  LevelState level;
  level.setToleranceRadius(m_tolerance->value());
  level.setSteadinessThreshold(m_threshold->value());
  return level;
}

qint64 PlotWindow::nowMs() const {
  // In a replay the record's last row stands for the present; by the clock its points would look
  // too old to count towards the received rate.
  return m_record ? m_record->toMs : QDateTime::currentMSecsSinceEpoch();
}

int PlotWindow::slices() const {
  const int area = static_cast<int>(m_chart->plotArea().width());
  // Before the chart is laid out its plot area can have no width. The view's width serves then,
  // and the result is at least 1.
  return std::max(1, area > 0 ? area : m_chartView->width());
}

void PlotWindow::refresh() {
  if (m_dirty || m_model->revision() != m_drawnRevision) {
    redraw();
  } else if (++m_ticksSinceHealth >= kHealthEveryTicks) {
    showHealth();
  }
}

void PlotWindow::redraw() {
  m_drawnRevision = m_model->revision();
  m_dirty = false;
  const PlotPicture picture =
      PlotPresenter::picture(*m_model, plotSettings(), levelSettings(), slices(), nowMs());
  showPicture(picture);
  showHealth();
}

void PlotWindow::showPicture(const PlotPicture& picture) {
  m_xSeries->replace(chartPoints(picture.series.x));
  m_ySeries->replace(chartPoints(picture.series.y));
  const qint64 spanMs = picture.toMs - picture.fromMs + 1;
  m_timeAxis->setFormat(timeAxisFormat(spanMs, m_timeAxis->tickCount()));
  m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(picture.fromMs),
                       QDateTime::fromMSecsSinceEpoch(picture.toMs));
  // The axis lays its ticks out after each of the two calls, so the order keeps the state in
  // between at no more ticks than before or after: a growing step first, a shrinking one
  // last. The other way round, a switch to ″ spreads a step of 0.02 over hundreds of units.
  if (picture.tickStep > m_valueAxis->tickInterval()) {
    m_valueAxis->setTickInterval(picture.tickStep);
    m_valueAxis->setRange(picture.range.min, picture.range.max);
  } else {
    m_valueAxis->setRange(picture.range.min, picture.range.max);
    m_valueAxis->setTickInterval(picture.tickStep);
  }
  m_valueAxis->setTitleText(picture.valueAxisTitle);
  m_valueAxis->setLabelFormat(picture.valueLabelFormat);
  m_shownRange = picture.range;
  m_level->setState(picture.level);
  m_reading->setText(picture.readingText);
  m_referenceLabel->setText(picture.referenceText);
  m_clearZeroButton->setEnabled(m_zero.reference().has_value());
  m_figures->setText(figuresHtml(picture));
  m_reversalPanel->showState(m_reversal, picture.level,
                             ShownScale(m_shownUnit, m_zero.reference()));
}

void PlotWindow::showHealth() {
  m_ticksSinceHealth = 0;
  const QStringList lines = PlotPresenter::healthLines(*m_model, nowMs());
  m_health->setText(lines.join(QLatin1Char('\n')));
}

CsvStatus PlotWindow::exportCsvTo(const QString& path) {
  const CsvStatus status = CsvExport::write(path, m_model->points(), m_shownUnit);
  m_status->setText(status.message);
  return status;
}

bool PlotWindow::savePictureTo(const QString& path) {
  // The picture is the chart view as it stands, at its current size. The format is PNG whatever
  // the path ends in.
  const bool saved = m_chartView->grab().save(path, "PNG");
  m_status->setText(saved ? QStringLiteral("已保存图片：%1").arg(path)
                          : QStringLiteral("图片保存失败：%1").arg(path));
  return saved;
}

void PlotWindow::pickCsvFile() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出CSV"),
                                                    documentsPath(stampedName("csv")),
                                                    QStringLiteral("CSV (*.csv)"));
  // An empty path means the dialog was cancelled.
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
  // Marks the window dirty because the unit, zero or size may have changed while no timer ran; the
  // first tick then redraws.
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
  // The width sets the number of slices, so the points have to be thinned again for the new size.
  markDirty();
}

}  // namespace varendal
