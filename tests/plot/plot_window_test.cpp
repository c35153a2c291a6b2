#include "plot_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTemporaryDir>
#include <QValueAxis>
#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "fake_clock.h"
#include "fake_serial_port.h"
#include "frames.h"
#include "plot_span.h"
#include "plot_thinning.h"

namespace varendal {
namespace {

constexpr qint64 kStart = 1'767'225'600'000;
constexpr int kPoints = 1000;
constexpr int kSpikeIndex = 617;

// 1000 frames over ten seconds, one of them a spike.
void fill(PlotModel& model) {
  for (int i = 0; i < kPoints; ++i) {
    AcceptedFrame frame;
    // The quiet signal stays within ±0.03°, so the spike of 9.00° is plainly the highest point.
    const qint32 x = i == kSpikeIndex ? 900 : (i % 7) - 3;
    frame.measurement = {2, 0, 0, x, 5 - (i % 3), true};
    frame.ms = kStart + i * 10;
    model.addFrame(frame);
  }
}

// Starts each test with a filled model and a window that has been shown and drawn once.
class PlotWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fill(m_model);
    m_window.resize(700, 450);
    m_window.show();
    // Lets the pending show and layout events run, so the chart has its real width before it is
    // drawn; the thinning depends on that width.
    QApplication::processEvents();
    m_window.redraw();
  }

  QList<QLineSeries*> lineSeries() const {
    QList<QLineSeries*> out;
    for (QAbstractSeries* s : m_window.chartView()->chart()->series()) {
      // The cast gives null for any other kind of series, which the drawing test checks for.
      out.append(qobject_cast<QLineSeries*>(s));
    }
    return out;
  }

  // Declared before the window, which refers to it, so that it is built first and destroyed last.
  PlotModel m_model{4096};
  PlotWindow m_window{m_model};
};

TEST_F(PlotWindowTest, DrawsBothSeriesThinnedToThePlotsWidth) {
  const QList<QLineSeries*> series = lineSeries();
  ASSERT_EQ(series.size(), 2);
  const std::size_t bound = PlotThinning::bound(m_window.chartView()->width());
  // If all 1000 points fitted, the test would pass without any thinning, so a wide window is
  // treated as a failure of the setup.
  ASSERT_LT(bound, static_cast<std::size_t>(kPoints)) << "the window must be narrow enough to thin";
  for (QLineSeries* s : series) {
    ASSERT_NE(s, nullptr);
    EXPECT_GT(s->count(), 0);
    EXPECT_LE(static_cast<std::size_t>(s->count()), bound);
  }
  const QList<QPointF> x = series[0]->points();
  const auto top = std::max_element(
      x.begin(), x.end(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
  // The spike is a single frame, so finding 9.0 at its exact time shows that thinning kept it and
  // that 900 hundredths became degrees.
  EXPECT_DOUBLE_EQ(top->y(), 9.0);
  EXPECT_DOUBLE_EQ(top->x(), static_cast<double>(kStart + kSpikeIndex * 10));
}

TEST_F(PlotWindowTest, RefreshDrawsFramesThatArrivedSinceTheLastDrawing) {
  AcceptedFrame frame;
  frame.measurement = {2, 0, 0, -444, 0, true};
  // One 10 ms step after the last frame, so it is the newest and must be the last point of the
  // curve.
  frame.ms = kStart + kPoints * 10;
  m_model.addFrame(frame);
  m_window.refresh();
  const QList<QPointF> x = lineSeries()[0]->points();
  ASSERT_FALSE(x.isEmpty());
  EXPECT_DOUBLE_EQ(x.last().x(), static_cast<double>(frame.ms));
  EXPECT_DOUBLE_EQ(x.last().y(), -4.44);
}

TEST_F(PlotWindowTest, CaptionAndAutoReconnectBox) {
  EXPECT_EQ(m_window.windowTitle(), QStringLiteral("曲线图"));
  EXPECT_TRUE(m_window.isWindow());
  QCheckBox* box = m_window.autoReconnectBox();
  EXPECT_EQ(box->text(), QStringLiteral("自动重连"));
  EXPECT_TRUE(box->isChecked());
  QList<bool> heard;
  QObject::connect(&m_window, &PlotWindow::autoReconnectChanged,
                   [&heard](bool on) { heard.append(on); });
  // The box starts checked, so the first click reports false and the second true.
  box->click();
  box->click();
  EXPECT_EQ(heard, (QList<bool>{false, true}));
}

TEST_F(PlotWindowTest, ExportFailureIsShownInTheStatusLine) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The directory "no" does not exist, so the file can't be opened for writing.
  const CsvStatus status = m_window.exportCsvTo(dir.filePath(QStringLiteral("no/such.csv")));
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(m_window.statusLabel()->text(), status.message);
  EXPECT_TRUE(status.message.startsWith(QStringLiteral("CSV导出失败：")));
}

TEST_F(PlotWindowTest, SavesTheChartAsPng) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("chart.png"));
  ASSERT_TRUE(m_window.savePictureTo(path));
  const QImage image(path, "PNG");
  // On a screen with scaling the picture has more pixels than the widget's logical size, hence the
  // factor.
  EXPECT_EQ(image.size(), m_window.chartView()->size() * m_window.devicePixelRatio());
  EXPECT_EQ(m_window.statusLabel()->text(), QStringLiteral("已保存图片：") + path);
  // The second save fails and must replace the success message left in the status line.
  EXPECT_FALSE(m_window.savePictureTo(dir.filePath(QStringLiteral("no/chart.png"))));
  EXPECT_TRUE(m_window.statusLabel()->text().startsWith(QStringLiteral("图片保存失败：")));
}

TEST(PlotWindowHealth, DroppedBlocksShowWithoutAnyFrame) {
  LinkCounters live;
  PlotModel model(64);
  // The model follows this object instead of copying it: the values changed further down must show
  // without another call.
  model.followCounters(live);
  PlotWindow window(model);
  window.show();
  QApplication::processEvents();
  window.redraw();
  auto* health = window.findChild<QLabel*>(QStringLiteral("healthLabel"));
  ASSERT_NE(health, nullptr);
  EXPECT_TRUE(health->text().contains(QStringLiteral("丢弃块 0（0 字节）")));

  // Garbage at a wrong baud rate: blocks are dropped, no frame ever arrives.
  live.blocksRead = 3;
  live.blocksDropped = 3;
  live.bytesDropped = 44;
  // The health text is renewed once in several ticks, so a full round of refreshes makes sure one
  // renewal falls among them. No frame has arrived, so the renewal can't hang on new points.
  for (int i = 0; i < PlotWindow::kHealthEveryTicks; ++i) window.refresh();
  EXPECT_TRUE(health->text().contains(QStringLiteral("丢弃块 3（44 字节）")))
      << health->text().toStdString();
}

TEST(PlotWindowHealth, HeldBytesShowWhileHeldAndAPieceGivenUpIsADroppedBlock) {
  FakeSerialPort port;
  ASSERT_TRUE(port.open().ok());
  FakeClock clock;
  ClockTexts texts;
  std::uint8_t address = 2;
  ReceiveCycle cycle(port, nullptr, texts, address, clock);
  PlotModel model(64);
  // Ties the window to the counters of a real receive cycle, so the numbers shown come from bytes
  // put into the fake port.
  model.followCounters(cycle.counters());
  PlotWindow window(model);
  window.show();
  QApplication::processEvents();
  auto* health = window.findChild<QLabel*>(QStringLiteral("healthLabel"));
  ASSERT_NE(health, nullptr);
  // Passes one block through the whole chain: port, receive cycle, counters, then enough refreshes
  // for the health line to be renewed.
  const auto readBlock = [&](const ByteBlock& bytes) {
    port.receive(bytes);
    cycle.tick();
    cycle.tick();
    for (int i = 0; i < PlotWindow::kHealthEveryTicks; ++i) window.refresh();
  };

  // A frame's first 14 bytes, then silence: held for the next block, and shown as held.
  const ByteBlock stale = measurementFrame(2, 100, -100);
  readBlock(ByteBlock(stale.begin(), stale.begin() + 14));
  EXPECT_TRUE(health->text().contains(QStringLiteral("等待 14 字节")))
      << health->text().toStdString();
  // Held bytes are not yet lost, so they must not be counted as dropped.
  EXPECT_TRUE(health->text().contains(QStringLiteral("丢弃块 0（0 字节）")));

  // A frame of its own comes next: the held piece is given up as a dropped block.
  readBlock(measurementFrame(3, 200, -200));
  // The same 14 bytes move from held to dropped, counted once as one block, while the new frame is
  // accepted whole.
  EXPECT_TRUE(health->text().contains(QStringLiteral("丢弃块 1（14 字节）")))
      << health->text().toStdString();
  EXPECT_TRUE(health->text().contains(QStringLiteral("等待 0 字节")));
  EXPECT_TRUE(health->text().contains(QStringLiteral("接收帧数 1")));
}

// The plot window on a still reading of 1.23°, -0.05°, with its relative zero kept in a
// temporary config directory.
class PlotWindowZeroTest : public ::testing::Test {
 protected:
  static constexpr const char* kPort = "/dev/ttyUSB7";

  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // The frames are added before the window opens, so its first drawing already has a reading.
    addFrames(kStart, 20, 123, -5);
    m_window = openWindow();
  }

  QString configFile() const { return m_dir.filePath(QStringLiteral("relative_zero.ini")); }

  std::unique_ptr<PlotWindow> openWindow() {
    auto window = std::make_unique<PlotWindow>(m_model, configFile());
    QObject::connect(window.get(), &PlotWindow::referenceChanged,
                     [this](bool set, double x, double y) { m_heard.emplace_back(set, x, y); });
    window->setZeroKey(QString::fromLatin1(kPort));
    window->resize(1000, 700);
    window->show();
    QApplication::processEvents();
    window->redraw();
    return window;
  }

  // count frames 100 ms apart.
  void addFrames(qint64 fromMs, int count, qint32 x, qint32 y) {
    for (int i = 0; i < count; ++i) {
      AcceptedFrame frame;
      // The raw values are offset by 32768, so 123 and -5 become 32891 and 32763, the numbers
      // expected in the CSV.
      frame.measurement = {2, 32768 + x, 32768 + y, x, y, true};
      frame.ms = fromMs + i * 100;
      m_model.addFrame(frame);
    }
  }

  // Copies the points out, so a later comparison shows whether anything changed the stored ones.
  std::vector<PlotPoint> points() const {
    std::vector<PlotPoint> out;
    for (std::size_t i = 0; i < m_model.points().size(); ++i) out.push_back(m_model.points().at(i));
    return out;
  }

  template <typename T>
  T* child(const char* name) const {
    T* found = m_window->findChild<T*>(QString::fromLatin1(name));
    // A fatal assertion can't be used in a function that returns a value, so a missing widget is
    // reported by name with the softer check.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QString text(const char* name) const { return child<QLabel>(name)->text(); }
  // Redraws at once, so the labels can be read without waiting for a timer.
  void click(const char* name) {
    child<QPushButton>(name)->click();
    m_window->redraw();
  }
  void pickUnit(const char* name) {
    auto* box = child<QComboBox>("unitBox");
    const int index = box->findText(QString::fromUtf8(name));
    // This leaves just the helper, not the calling test, when the unit isn't in the box.
    ASSERT_GE(index, 0) << name;
    box->setCurrentIndex(index);
    m_window->redraw();
  }
  // Reads X at the newest time as drawn, after zero and unit have been applied.
  double lastX() const {
    auto* x = qobject_cast<QLineSeries*>(m_window->chartView()->chart()->series().at(0));
    return x->points().last().y();
  }

  QTemporaryDir m_dir;
  PlotModel m_model{4096};
  std::vector<std::tuple<bool, double, double>> m_heard;
  // Declared last and so destroyed first, while the model it shows and the list its signal writes
  // to still exist.
  std::unique_ptr<PlotWindow> m_window;
};

TEST_F(PlotWindowZeroTest, SettingAndClearingTheZeroChangesTheShownFiguresNotThePoints) {
  EXPECT_EQ(text("readingLabel"), QStringLiteral("X 1.230°\nY -0.050°"));
  EXPECT_EQ(text("referenceLabel"), QStringLiteral("零点 未设置"));
  // The angle brackets match a whole table cell, so a longer number that contains 1.230 can't pass
  // for it.
  EXPECT_TRUE(text("figuresLabel").contains(QStringLiteral(">1.230<")));
  EXPECT_FALSE(child<QPushButton>("clearZeroButton")->isEnabled());
  const std::vector<PlotPoint> before = points();

  click("zeroButton");
  EXPECT_EQ(text("readingLabel"), QStringLiteral("X 0.000°\nY 0.000°"));
  EXPECT_EQ(text("referenceLabel"), QStringLiteral("零点 X 1.230°  Y -0.050°"));
  EXPECT_FALSE(text("figuresLabel").contains(QStringLiteral(">1.230<")));
  EXPECT_TRUE(text("figuresLabel").contains(QStringLiteral(">0.000<")));
  EXPECT_NEAR(lastX(), 0.0, 1e-12);
  EXPECT_EQ(m_window->statusLabel()->text(), QStringLiteral("已设相对零点：X 1.230°  Y -0.050°"));
  EXPECT_EQ(m_window->chartView()->chart()->axes(Qt::Vertical).at(0)->titleText(),
            QStringLiteral("相对角度（°）"));
  // What was read stays as read: the points (and with them the CSV's raw columns).
  EXPECT_EQ(points(), before);
  ASSERT_EQ(m_heard.size(), 1u);
  EXPECT_TRUE(std::get<0>(m_heard[0]));
  // The signal carries the zero in plain degrees.
  EXPECT_NEAR(std::get<1>(m_heard[0]), 1.23, 1e-12);
  EXPECT_NEAR(std::get<2>(m_heard[0]), -0.05, 1e-12);

  click("clearZeroButton");
  EXPECT_EQ(text("readingLabel"), QStringLiteral("X 1.230°\nY -0.050°"));
  EXPECT_EQ(text("referenceLabel"), QStringLiteral("零点 未设置"));
  EXPECT_NEAR(lastX(), 1.23, 1e-12);
  EXPECT_EQ(m_window->statusLabel()->text(), QStringLiteral("已清除零点"));
  EXPECT_EQ(points(), before);
  ASSERT_EQ(m_heard.size(), 2u);
  // Clearing is announced with false and two zeros, not with the values given up.
  EXPECT_EQ(m_heard[1], std::make_tuple(false, 0.0, 0.0));
}

TEST_F(PlotWindowZeroTest, AUnitChangeRelabelsAndReconvertsEveryFigureAndTheCsv) {
  pickUnit("mm/m");
  EXPECT_EQ(m_window->unit(), AngleUnit::MillimetrePerMetre);
  EXPECT_EQ(text("readingLabel"), QStringLiteral("X 21.471 mm/m\nY -0.873 mm/m"));
  const QString figures = text("figuresLabel");
  EXPECT_TRUE(figures.contains(QStringLiteral(">mm/m<"))) << figures.toStdString();
  EXPECT_TRUE(figures.contains(QStringLiteral(">21.471<"))) << figures.toStdString();
  EXPECT_TRUE(figures.contains(QStringLiteral("稳定度 0.000 mm/m"))) << figures.toStdString();
  // No degree sign may be left, or one of the figures was not relabelled.
  EXPECT_FALSE(figures.contains(QStringLiteral("°"))) << figures.toStdString();
  EXPECT_EQ(m_window->chartView()->chart()->axes(Qt::Vertical).at(0)->titleText(),
            QStringLiteral("角度（mm/m）"));
  EXPECT_NEAR(lastX(), 21.470848221760197886, 1e-9);
  // The settings boxes are in the unit too: 0.10° and 0.020° as slopes.
  auto* tolerance = child<QDoubleSpinBox>("toleranceBox");
  EXPECT_EQ(tolerance->suffix(), QStringLiteral(" mm/m"));
  // 1000 * tan 0.10° is 1.745, shown by this box with two decimals as 1.75; the threshold of
  // 0.020° becomes 0.349 with three.
  EXPECT_DOUBLE_EQ(tolerance->value(), 1.75);
  EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("thresholdBox")->value(), 0.349);
  EXPECT_EQ(child<QDoubleSpinBox>("rangeMinBox")->suffix(), QStringLiteral(" mm/m"));

  click("zeroButton");
  EXPECT_EQ(text("referenceLabel"), QStringLiteral("零点 X 21.471 mm/m  Y -0.873 mm/m"));
  EXPECT_EQ(text("readingLabel"), QStringLiteral("X 0.000 mm/m\nY 0.000 mm/m"));

  // The CSV names the unit and holds the sensor's own angles in it; raw columns as read.
  const QString path = m_dir.filePath(QStringLiteral("points.csv"));
  ASSERT_TRUE(m_window->exportCsvTo(path).ok);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[0], QByteArray("时间,X轴(mm/m),Y轴(mm/m),X原始值,Y原始值,地址,校验结果\r"));
  // A zero has been set by now, yet the file still holds 21.4708 and not 0: the export takes no
  // account of it.
  EXPECT_TRUE(lines[1].endsWith(",21.4708,-0.8727,32891,32763,2,数据校验正确\r"))
      << lines[1].constData();

  pickUnit("″");
  EXPECT_EQ(text("referenceLabel"), QStringLiteral("零点 X 4428.0″  Y -180.0″"));
  EXPECT_EQ(child<QDoubleSpinBox>("toleranceBox")->suffix(), QStringLiteral("″"));
  // After a trip through two other units the zero and both settings must read as at the start, so
  // rounding in a box must not add up.
  pickUnit("°");
  EXPECT_EQ(text("referenceLabel"), QStringLiteral("零点 X 1.230°  Y -0.050°"));
  EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("toleranceBox")->value(), 0.10);
  EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("thresholdBox")->value(), 0.020);
}

TEST_F(PlotWindowZeroTest, TheReferenceSurvivesANewWindowOnTheSameConfigAndPort) {
  click("zeroButton");
  m_window.reset();
  m_heard.clear();
  EXPECT_TRUE(QFile::exists(configFile()));

  m_window = openWindow();
  ASSERT_TRUE(m_window->reference());
  EXPECT_NEAR(m_window->reference()->x, 1.23, 1e-12);
  EXPECT_NEAR(m_window->reference()->y, -0.05, 1e-12);
  EXPECT_EQ(text("referenceLabel"), QStringLiteral("零点 X 1.230°  Y -0.050°"));
  EXPECT_EQ(text("readingLabel"), QStringLiteral("X 0.000°\nY 0.000°"));
  ASSERT_EQ(m_heard.size(), 1u) << "taking the kept reference is told like setting one";
  EXPECT_TRUE(std::get<0>(m_heard[0]));

  m_window->setZeroKey(QStringLiteral("/dev/ttyUSB8"));
  m_window->redraw();
  EXPECT_FALSE(m_window->reference());
  EXPECT_EQ(text("referenceLabel"), QStringLiteral("零点 未设置"));
  ASSERT_EQ(m_heard.size(), 2u);
  EXPECT_FALSE(std::get<0>(m_heard[1]));
}

TEST_F(PlotWindowZeroTest, ReversalGuidesThroughBothPositionsAndTheOffsetBecomesTheZero) {
  // Nothing can be recorded until the procedure has been started.
  EXPECT_FALSE(child<QPushButton>("reversalRecordButton")->isEnabled());
  click("reversalStartButton");
  EXPECT_EQ(text("reversalLabel"), QStringLiteral("第一步：记录位置A"));
  EXPECT_EQ(text("reversalSteadinessLabel"), QStringLiteral("稳定度 0.000°（稳定）"));
  auto* record = child<QPushButton>("reversalRecordButton");
  EXPECT_EQ(record->text(), QStringLiteral("记录位置A"));
  EXPECT_FALSE(child<QPushButton>("reversalZeroButton")->isEnabled());

  click("reversalRecordButton");
  EXPECT_EQ(text("reversalLabel"),
            QStringLiteral("位置A X 1.230°  Y -0.050°\n请将传感器旋转180°后记录位置B"));
  EXPECT_EQ(record->text(), QStringLiteral("记录位置B"));

  // Turned round: 0.73°, 0.15°, so the tilt is 0.25°, -0.10° and the offset 0.98°, 0.05°.
  addFrames(kStart + 2000, 20, 73, 15);
  // Turning the sensor by 180° flips the sign of the tilt but not of its offset. So for X the tilt
  // is (1.23 - 0.73) / 2 = 0.25 and the offset (1.23 + 0.73) / 2 = 0.98; for Y they are (-0.05 -
  // 0.15) / 2 = -0.10 and (-0.05 + 0.15) / 2 = 0.05.
  click("reversalRecordButton");
  EXPECT_EQ(text("reversalLabel"),
            QStringLiteral("真实倾斜 X 0.250°  Y -0.100°\n传感器零偏 X 0.980°  Y 0.050°"));
  EXPECT_FALSE(record->isEnabled());

  click("reversalZeroButton");
  ASSERT_TRUE(m_window->reference());
  EXPECT_NEAR(m_window->reference()->x, 0.98, 1e-12);
  EXPECT_NEAR(m_window->reference()->y, 0.05, 1e-12);
  // In position B the sensor now shows minus the true tilt.
  EXPECT_EQ(text("readingLabel"), QStringLiteral("X -0.250°\nY 0.100°"));
  // Recording the two positions announces nothing; the signal comes once, when the offset is taken
  // as the zero.
  ASSERT_EQ(m_heard.size(), 1u);
}

TEST_F(PlotWindowTest, LiveSpansHaveNoWholeRecordAndNoAddressBox) {
  EXPECT_EQ(m_window.spanBox()->count(), static_cast<int>(kPlotSpans.size()));
  EXPECT_EQ(m_window.spanBox()->findText(QString::fromUtf8(kWholeSpanLabel)), -1);
  EXPECT_FALSE(m_window.addressBox()->isVisible());
}

// The time axis as drawn.
std::pair<qint64, qint64> timeAxisOf(const PlotWindow& window) {
  const QList<QAbstractAxis*> axes = window.chartView()->chart()->axes(Qt::Horizontal);
  auto* axis = qobject_cast<QDateTimeAxis*>(axes.value(0));
  // Without a time axis the result is a pair no record here has, so the comparison fails instead
  // of crashing.
  if (!axis) return {0, 0};
  return {axis->min().toMSecsSinceEpoch(), axis->max().toMSecsSinceEpoch()};
}

TEST_F(PlotWindowTest, ARecordOffersItsWholeSpanAndHidesWhatNeedsAPort) {
  // The record goes on for a minute past this address's last frame.
  const TimeRange record{kStart - 2000, kStart + 70'000};
  m_window.showRecord(record);
  m_window.redraw();
  QComboBox* span = m_window.spanBox();
  ASSERT_EQ(span->count(), static_cast<int>(kPlotSpans.size()) + 1);
  EXPECT_EQ(span->currentText(), QString::fromUtf8(kWholeSpanLabel));
  // The axis covers the record, 2 s before the first frame to a minute after the last, not just
  // the stretch that has points.
  EXPECT_EQ(timeAxisOf(m_window), std::make_pair(record.fromMs, record.toMs));
  EXPECT_TRUE(m_window.findChild<QLabel*>(QStringLiteral("figuresLabel"))
                  ->text()
                  .contains(QStringLiteral("（1000 点）")));
  EXPECT_FALSE(m_window.autoReconnectBox()->isVisible());
  // Asks whether the label would show when its window does, so the answer rests on the label
  // having been hidden.
  EXPECT_FALSE(m_window.findChild<QLabel*>(QStringLiteral("healthLabel"))->isVisibleTo(&m_window));

  // The first span is 10 s and ends with the record at 70 s, while the last frame came at 9.99 s,
  // so the span holds no points.
  span->setCurrentIndex(0);
  m_window.redraw();
  EXPECT_EQ(timeAxisOf(m_window), std::make_pair(record.toMs - 9999, record.toMs));
  EXPECT_TRUE(m_window.findChild<QLabel*>(QStringLiteral("figuresLabel"))
                  ->text()
                  .contains(QStringLiteral("所选时段无数据")));
}

TEST_F(PlotWindowTest, TheAddressBoxIsThereForSeveralAddressesAndTellsTheChoice) {
  m_window.setAddresses({2});
  // With one address there is nothing to choose, so the box stays hidden.
  EXPECT_FALSE(m_window.addressBox()->isVisible());
  m_window.setAddresses({2, 7});
  QComboBox* box = m_window.addressBox();
  EXPECT_TRUE(box->isVisible());
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->currentText(), QStringLiteral("2"));
  QList<quint8> chosen;
  QObject::connect(&m_window, &PlotWindow::addressChosen,
                   [&chosen](quint8 address) { chosen.append(address); });
  box->setCurrentIndex(1);
  // Qt sends activated for a choice made by the user and not for setCurrentIndex, so the test
  // sends it itself.
  emit box->activated(1);
  EXPECT_EQ(chosen, QList<quint8>{7});
}

TEST_F(PlotWindowTest, AnotherModelIsShownAtTheNextRefresh) {
  PlotModel other(16);
  AcceptedFrame frame;
  frame.measurement = {7, 0, 0, -1234, 0, true};
  frame.ms = kStart;
  other.addFrame(frame);
  m_window.setModel(other);
  // No frame is added after the switch, so the refresh has to notice the change of model itself;
  // one point at -12.34 shows that the old curve is gone.
  m_window.refresh();
  const QList<QPointF> x = lineSeries()[0]->points();
  ASSERT_EQ(x.size(), 1);
  EXPECT_DOUBLE_EQ(x[0].y(), -12.34);
}

TEST(PlotWindowZero, WithoutFramesNoZeroIsTaken) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  PlotModel model(16);
  PlotWindow window(model, dir.filePath(QStringLiteral("relative_zero.ini")));
  window.setZeroKey(QStringLiteral("/dev/ttyS0"));
  int heard = 0;
  QObject::connect(&window, &PlotWindow::referenceChanged, [&heard] { ++heard; });
  window.findChild<QPushButton*>(QStringLiteral("zeroButton"))->click();
  EXPECT_FALSE(window.reference());
  EXPECT_EQ(window.statusLabel()->text(), QStringLiteral("无数据，未设零点"));
  EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace varendal
