// The plot window's unit picker: what a switch does to the value axis and to the settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <vector>

#include "plot_window.h"

namespace varendal {
namespace {

constexpr qint64 kStart = 1'767'225'600'000;
// A drawn axis with more ticks than this could not be read anyway; the window aims at five.
constexpr double kSaneTicks = 50.0;

// The window on a still reading near the given angle on both axes.
class UnitWindow {
 public:
  explicit UnitWindow(qint32 centi) {
    for (int i = 0; i < 50; ++i) {
      AcceptedFrame frame;
      const qint32 x = centi + (i % 3) - 1;
      const qint32 y = centi - 2 + (i % 2);
      frame.measurement = {2, 32768 + x, 32768 + y, x, y, true};
      frame.ms = kStart + i * 20;
      m_model.addFrame(frame);
    }
    m_window =
        std::make_unique<PlotWindow>(m_model, m_dir.filePath(QStringLiteral("relative_zero.ini")));
    m_window->resize(1000, 700);
    m_window->show();
    QApplication::processEvents();
    m_window->redraw();
  }

  PlotWindow& window() { return *m_window; }
  QValueAxis* valueAxis() const {
    return qobject_cast<QValueAxis*>(m_window->chartView()->chart()->axes(Qt::Vertical).value(0));
  }
  QDoubleSpinBox* box(const char* name) const {
    return m_window->findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
  }
  // As the operator picks it: the box, then the window's next redraw.
  void pick(AngleUnit unit) {
    auto* units = m_window->findChild<QComboBox*>(QStringLiteral("unitBox"));
    const auto at = std::find_if(kAngleUnits.begin(), kAngleUnits.end(),
                                 [unit](const AngleUnitInfo& u) { return u.unit == unit; });
    units->setCurrentIndex(static_cast<int>(at - kAngleUnits.begin()));
    m_window->redraw();
  }

 private:
  QTemporaryDir m_dir;
  PlotModel m_model{256};
  std::unique_ptr<PlotWindow> m_window;
};

// Ticks the axis holds as it stands.
double ticksOn(const QValueAxis& axis) {
  if (!(axis.tickInterval() > 0.0)) return std::numeric_limits<double>::infinity();
  return std::floor((axis.max() - axis.min()) / axis.tickInterval()) + 1.0;
}

struct ReadingCase {
  const char* name;
  qint32 centi;
};
const ReadingCase kReadings[] = {{"30°", 3000}, {"89°", 8900}, {"-89°", -8900}};

TEST(PlotWindowUnits, EverySwitchKeepsTheValueAxisToAFewTicks) {
  for (const ReadingCase& c : kReadings) {
    SCOPED_TRACE(c.name);
    UnitWindow w(c.centi);
    QValueAxis* axis = w.valueAxis();
    ASSERT_NE(axis, nullptr);
    // Every state the axis passes through on the way, not only the last one.
    double most = ticksOn(*axis);
    const auto look = [&] { most = std::max(most, ticksOn(*axis)); };
    QObject::connect(axis, &QValueAxis::rangeChanged, axis, look);
    QObject::connect(axis, &QValueAxis::tickIntervalChanged, axis, look);

    // Every unit after every other.
    qint64 slowestMs = 0;
    const char* slowest = "";
    for (const AngleUnitInfo& from : kAngleUnits) {
      for (const AngleUnitInfo& to : kAngleUnits) {
        if (from.unit == to.unit) continue;
        w.pick(from.unit);
        most = 0.0;
        QElapsedTimer timer;
        timer.start();
        w.pick(to.unit);
        QApplication::processEvents();
        const qint64 ms = timer.elapsed();
        if (ms > slowestMs) {
          slowestMs = ms;
          slowest = to.name;
        }
        EXPECT_LE(most, kSaneTicks) << from.name << " to " << to.name;
        EXPECT_GE(ticksOn(*axis), 2.0) << from.name << " to " << to.name;
      }
    }
    // For the report only: timing belongs to the bench.
    std::cout << "[ switch   ] " << c.name << ": slowest switch " << slowestMs << " ms (to "
              << slowest << ")\n";
  }
}

struct Settings {
  double rangeMin, rangeMax, tolerance, threshold;
  bool operator==(const Settings&) const = default;
};

void PrintTo(const Settings& s, std::ostream* os) {
  os->precision(17);
  *os << "range " << s.rangeMin << ".." << s.rangeMax << ", ring " << s.tolerance << ", threshold "
      << s.threshold;
}

Settings settingsOf(PlotWindow& window) {
  const PlotSettings plot = window.plotSettings();
  const LevelState level = window.levelSettings();
  return {plot.manualMin, plot.manualMax, level.toleranceRadius(), level.steadinessThreshold()};
}

// The settings as the window takes them in a unit: the degrees converted, not rounded.
Settings inUnit(const Settings& degrees, AngleUnit unit) {
  return {fromDegrees(degrees.rangeMin, unit), fromDegrees(degrees.rangeMax, unit),
          fromDegrees(degrees.tolerance, unit), fromDegrees(degrees.threshold, unit)};
}

TEST(PlotWindowUnits, ARoundOfAllUnitsLeavesEverySettingAsItWas) {
  UnitWindow w(123);
  const Settings start = settingsOf(w.window());
  EXPECT_EQ(start, (Settings{-1.0, 1.0, 0.10, 0.02}));
  const AngleUnit round[] = {AngleUnit::Milliradian, AngleUnit::MillimetrePerMetre,
                             AngleUnit::Percent, AngleUnit::ArcSecond, AngleUnit::Degree};
  for (int turn = 1; turn <= 2; ++turn) {
    for (const AngleUnit unit : round) {
      SCOPED_TRACE(testing::Message() << "round " << turn << ", " << angleUnitInfo(unit).name);
      w.pick(unit);
      // Bit for bit what the degrees as entered give, whatever the boxes showed before.
      EXPECT_EQ(settingsOf(w.window()), inUnit(start, unit));
      if (unit == AngleUnit::ArcSecond) {
        EXPECT_EQ(w.box("toleranceBox")->text(), QStringLiteral("360″"));
        EXPECT_EQ(w.box("thresholdBox")->text(), QStringLiteral("72.0″"));
        EXPECT_EQ(w.box("rangeMaxBox")->text(), QStringLiteral("3600″"));
      }
    }
  }
  EXPECT_EQ(settingsOf(w.window()), start);
}

TEST(PlotWindowUnits, TheOperatorsEditSetsTheDegreesFromTheBox) {
  UnitWindow w(123);
  w.pick(AngleUnit::ArcSecond);
  w.box("toleranceBox")->setValue(720.0);
  w.window().redraw();
  EXPECT_EQ(w.window().levelSettings().toleranceRadius(), 720.0);
  w.pick(AngleUnit::Degree);
  EXPECT_EQ(w.window().levelSettings().toleranceRadius(), 0.2);
  EXPECT_EQ(w.box("toleranceBox")->text(), QStringLiteral("0.20°"));
  w.pick(AngleUnit::MillimetrePerMetre);
  EXPECT_EQ(w.window().levelSettings().toleranceRadius(), fromDegrees(0.2, w.window().unit()));
  EXPECT_EQ(w.box("toleranceBox")->text(), QStringLiteral("3.49 mm/m"));
}

}  // namespace
}  // namespace varendal
