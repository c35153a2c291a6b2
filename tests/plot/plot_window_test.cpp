#include "plot_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QTemporaryDir>
#include <algorithm>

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
    const qint32 x = i == kSpikeIndex ? 900 : (i % 7) - 3;
    frame.measurement = {2, 0, 0, x, 5 - (i % 3), true};
    frame.ms = kStart + i * 10;
    model.addFrame(frame);
  }
}

class PlotWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fill(m_model);
    m_window.resize(700, 450);
    m_window.show();
    QApplication::processEvents();
    m_window.redraw();
  }

  QList<QLineSeries*> lineSeries() const {
    QList<QLineSeries*> out;
    for (QAbstractSeries* s : m_window.chartView()->chart()->series()) {
      out.append(qobject_cast<QLineSeries*>(s));
    }
    return out;
  }

  PlotModel m_model{4096};
  PlotWindow m_window{m_model};
};

TEST_F(PlotWindowTest, DrawsBothSeriesThinnedToThePlotsWidth) {
  const QList<QLineSeries*> series = lineSeries();
  ASSERT_EQ(series.size(), 2);
  const std::size_t bound = PlotThinning::bound(m_window.chartView()->width());
  ASSERT_LT(bound, static_cast<std::size_t>(kPoints)) << "the window must be narrow enough to thin";
  for (QLineSeries* s : series) {
    ASSERT_NE(s, nullptr);
    EXPECT_GT(s->count(), 0);
    EXPECT_LE(static_cast<std::size_t>(s->count()), bound);
  }
  const QList<QPointF> x = series[0]->points();
  const auto top = std::max_element(
      x.begin(), x.end(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
  EXPECT_DOUBLE_EQ(top->y(), 9.0);
  EXPECT_DOUBLE_EQ(top->x(), static_cast<double>(kStart + kSpikeIndex * 10));
}

TEST_F(PlotWindowTest, RefreshDrawsFramesThatArrivedSinceTheLastDrawing) {
  AcceptedFrame frame;
  frame.measurement = {2, 0, 0, -444, 0, true};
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
  box->click();
  box->click();
  EXPECT_EQ(heard, (QList<bool>{false, true}));
}

TEST_F(PlotWindowTest, ExportFailureIsShownInTheStatusLine) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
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
  EXPECT_EQ(image.size(), m_window.chartView()->size() * m_window.devicePixelRatio());
  EXPECT_EQ(m_window.statusLabel()->text(), QStringLiteral("已保存图片：") + path);
  EXPECT_FALSE(m_window.savePictureTo(dir.filePath(QStringLiteral("no/chart.png"))));
  EXPECT_TRUE(m_window.statusLabel()->text().startsWith(QStringLiteral("图片保存失败：")));
}

TEST(PlotWindowHealth, DroppedBlocksShowWithoutAnyFrame) {
  LinkCounters live;
  PlotModel model(64);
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
  for (int i = 0; i < PlotWindow::kHealthEveryTicks; ++i) window.refresh();
  EXPECT_TRUE(health->text().contains(QStringLiteral("丢弃块 3（44 字节）")))
      << health->text().toStdString();
}

}  // namespace
}  // namespace varendal
