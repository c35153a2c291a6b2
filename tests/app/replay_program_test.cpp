/*
 * Runs the replay on record files written to a temporary directory and reads the outcome off the
 * plot window's widgets. Rows become text through the program's own row formatter, and open()
 * starts a ReplayProgram on the file and turns the event loop until it reports shown or failed.
 * Its signals land in the fixture's fields, which the tests check before they touch the window,
 * since a failed replay has none. Labels, curve and time axis are then compared with figures
 * worked out from the rows. The pipe test drives the program without open(), so that a guard timer
 * can end a wait that would not end by itself.
 */
#include "replay_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "plot_window.h"
#include "record_csv.h"
#include "stop_signals.h"
#include "wait_for.h"

namespace varendal {
namespace {

constexpr qint64 kT0 = 1'798'106'400'000;  // 2026-12-24T10:00:00Z
const QString kPort = QStringLiteral("/dev/ttyUSB0");

// What varies between rows; x and y are hundredths of a degree.
struct Row {
  qint64 ms;
  quint8 address;
  qint32 x, y;
};

// The raw counts are the angle shifted by 32768, so 1.00° (100) is written with raw 32868. The
// check is good in every row made here.
QByteArray rowText(const Row& r, std::uint64_t n) {
  const Measurement m{r.address, 32768 + r.x, 32768 + r.y, r.x, r.y, true};
  return QByteArray::fromStdString(formatRecordRow(r.ms, kPort.toStdString(), m, n));
}

// The header comes first, and rows are numbered from 1 in the order given.
QByteArray recordOf(const std::vector<Row>& rows) {
  QByteArray bytes = QByteArray::fromStdString(std::string(kRecordHeader));
  std::uint64_t n = 0;
  for (const Row& r : rows) bytes += rowText(r, ++n);
  return bytes;
}

// Five rows of one sensor, 100 ms apart: X 1.00° to 5.00°, Y half of it below zero.
std::vector<Row> fiveRows() {
  std::vector<Row> rows;
  for (int i = 0; i < 5; ++i) rows.push_back({kT0 + i * 100, 2, 100 * (i + 1), -50 * (i + 1)});
  return rows;
}

// Joins neighbouring cells into one piece of HTML, so a match needs the axis name and its figures
// side by side; a number standing in another row cannot satisfy it.
QString cells(const QStringList& row) {
  QString html;
  for (const QString& cell : row) html += QStringLiteral("<td align=\"right\">%1</td>").arg(cell);
  return html;
}

class ReplayProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  // Lies in the test's own directory, so a stored zero does not carry over from one test to the
  // next.
  QString configFile() const { return m_dir.filePath(QStringLiteral("relative_zero.ini")); }

  // The file is closed when it goes out of scope at the return, so the bytes are written out
  // before a caller opens the path.
  QString write(const char* name, const QByteArray& bytes) {
    const QString path = m_dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // Starts the replay and waits until it shows its window or fails.
  void open(const QString& path, std::size_t pointBudget = ReplayRecordBuilder::kPointBudget) {
    m_program = std::make_unique<ReplayProgram>(path, configFile());
    // Set before start(), so that the budget is in force for the whole read.
    m_program->setPointBudget(pointBudget);
    QObject::connect(m_program.get(), &ReplayProgram::shown, [this] { m_shown = true; });
    QObject::connect(m_program.get(), &ReplayProgram::failed,
                     [this](const QString& message) { m_failure = message; });
    QObject::connect(m_program.get(), &ReplayProgram::progressed,
                     [this](qint64 read, qint64 total) {
                       m_progress = {read, total};
                     });
    m_program->start();
    // Failure ends the wait as well, so a refused file does not use up the time limit. A failed
    // assertion here leaves just this helper, which is why the tests assert m_shown themselves.
    ASSERT_TRUE(waitFor([this] { return m_shown || !m_failure.isEmpty(); }));
    // Null after a failure. Otherwise the window gets a fixed size, the pending layout events run,
    // and a redraw brings labels and curve up to date before they are read.
    if (PlotWindow* window = m_program->window()) {
      window->resize(1000, 700);
      QApplication::processEvents();
      window->redraw();
    }
  }

  // Dereferences without a check: call it after m_shown has been asserted.
  PlotWindow& window() const { return *m_program->window(); }
  // A missing label gives a text naming it, so the comparison fails with a readable message
  // instead of following a null pointer.
  QString text(const char* name) const {
    auto* label = window().findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("(no %1)").arg(QString::fromLatin1(name));
  }
  // The X curve is the chart's first series; its y values are in degrees, not hundredths.
  QList<QPointF> xSeries() const {
    auto* x = qobject_cast<QLineSeries*>(window().chartView()->chart()->series().at(0));
    return x->points();
  }
  std::pair<qint64, qint64> timeAxis() const {
    auto* axis =
        qobject_cast<QDateTimeAxis*>(window().chartView()->chart()->axes(Qt::Horizontal).value(0));
    // A chart without a time axis gives {0, 0}, which no expected range equals.
    if (!axis) return {0, 0};
    return {axis->min().toMSecsSinceEpoch(), axis->max().toMSecsSinceEpoch()};
  }

  // Declared before the program and so destroyed after it: the files outlast their reader.
  QTemporaryDir m_dir;
  std::unique_ptr<ReplayProgram> m_program;
  bool m_shown = false;
  QString m_failure;
  // Starts at -1, which no file size equals, so a progress signal that did not come is noticed.
  std::pair<qint64, qint64> m_progress{-1, -1};
};

TEST_F(ReplayProgramTest, ShowsTheRecordsSpanAndFigures) {
  const QString path = write("varendal-bench-2026-12-24.csv", recordOf(fiveRows()));
  open(path);
  ASSERT_TRUE(m_shown) << m_failure.toStdString();
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(window().windowTitle(), QStringLiteral("曲线图 - varendal-bench-2026-12-24.csv"));
  EXPECT_EQ(window().spanBox()->currentText(), QStringLiteral("全部"));
  EXPECT_FALSE(window().addressBox()->isVisible());
  // The rows cover 400 ms. Both ends count, so a full second ending at kT0 + 400 starts 999 ms
  // earlier, at kT0 - 599.
  EXPECT_EQ(timeAxis(), std::make_pair(kT0 - 599, kT0 + 400))
      << "the whole span is at least a second, ending at the last row";
  const QString figures = text("figuresLabel");
  // Mean, standard deviation, least and greatest. For 1 to 5 the squared deviations 4, 1, 0, 1, 4
  // average 2, whose root is 1.414: the division is by the five points, not by four.
  EXPECT_TRUE(figures.contains(cells({"X轴", "3.000", "1.414", "1.00", "5.00"})))
      << figures.toStdString();
  EXPECT_TRUE(figures.contains(cells({"Y轴", "-1.500", "0.707", "-2.50", "-0.50"})))
      << figures.toStdString();
  // Five points have four gaps in 400 ms, which makes 10.0 frames a second.
  EXPECT_TRUE(figures.contains(QStringLiteral("帧率 10.0 帧/秒（5 点）"))) << figures.toStdString();
  EXPECT_EQ(text("readingLabel"), QStringLiteral("X 5.000°\nY -2.500°"));
  EXPECT_EQ(window().statusLabel()->text(), QStringLiteral("已读取 5 行"));
  // The last progress report must have reached the end of the file, with read and total equal.
  EXPECT_EQ(m_progress.first, QFileInfo(path).size());
  EXPECT_EQ(m_progress.second, QFileInfo(path).size());
}

TEST_F(ReplayProgramTest, ARecordLongerThanAnHourIsShownWhole) {
  std::vector<Row> rows;
  // One row a second for two hours; the last, number 7199, lies 7,199,000 ms after the first.
  for (int i = 0; i < 7200; ++i) rows.push_back({kT0 + i * 1000, 2, i % 300, 0});
  open(write("two-hours.csv", recordOf(rows)));
  ASSERT_TRUE(m_shown) << m_failure.toStdString();
  EXPECT_EQ(timeAxis(), std::make_pair(kT0, kT0 + 7'199'000));
  EXPECT_TRUE(text("figuresLabel").contains(QStringLiteral("（7200 点）")));
  // The live spans are still there, ending at the record's last row.
  window().spanBox()->setCurrentIndex(1);
  window().redraw();
  // A minute counted with both ends starts at 7,139,001 ms. The row at 7,139,000 is just outside,
  // which leaves rows 7140 to 7199, sixty points.
  EXPECT_EQ(timeAxis(), std::make_pair(kT0 + 7'199'000 - 59'999, kT0 + 7'199'000));
  EXPECT_TRUE(text("figuresLabel").contains(QStringLiteral("（60 点）")));
}

// Past the budget the curve is thinned, its spikes and its last row kept, and the status
// line says so.
TEST_F(ReplayProgramTest, ARecordPastTheBudgetIsShownThinned) {
  std::vector<Row> rows;
  // A single row of 90.00° stands among values of 0.00° to 0.49°, so losing it in the thinning
  // would show at once.
  for (int i = 0; i < 6000; ++i) rows.push_back({kT0 + i * 20, 2, i == 2500 ? 9000 : i % 50, 0});
  open(write("thinned.csv", recordOf(rows)), 1000);
  ASSERT_TRUE(m_shown) << m_failure.toStdString();
  const ReplayRecord& record = m_program->record();
  ASSERT_EQ(record.tracks.size(), 1u);
  const std::size_t points = record.tracks[0].model->points().size();
  EXPECT_LE(points, 1000u);
  // The status line gives the rows read, 6000, beside the points kept. That second number is taken
  // from the model, as the test fixes just its upper limit.
  EXPECT_EQ(window().statusLabel()->text(),
            QStringLiteral("已读取 6000 行，曲线抽稀为 %1 点").arg(points));
  EXPECT_EQ(text("readingLabel"), QStringLiteral("X 0.490°\nY 0.000°")) << "the last row";
  const QList<QPointF> x = xSeries();
  EXPECT_TRUE(std::any_of(x.begin(), x.end(), [](const QPointF& p) { return p.y() == 90.0; }))
      << "the spike";
  EXPECT_EQ(timeAxis().second, kT0 + 5999 * 20);
}

// Goes from record to window to export, and compares with the original rows, so a loss of
// precision on either way shows.
TEST_F(ReplayProgramTest, CsvExportGivesTheRowsAnglesBack) {
  open(write("five.csv", recordOf(fiveRows())));
  ASSERT_TRUE(m_shown) << m_failure.toStdString();
  const QString out = m_dir.filePath(QStringLiteral("export.csv"));
  ASSERT_TRUE(window().exportCsvTo(out).ok);
  QFile file(out);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QList<QByteArray> lines = file.readAll().split('\n');
  // Splitting at line feeds leaves an empty piece after the last one: 1 + 5 + 1 = 7.
  ASSERT_EQ(lines.size(), 7) << "a header, five rows and the end of the last line";
  EXPECT_TRUE(lines.takeLast().isEmpty());
  lines.removeFirst();
  const std::vector<Row> rows = fiveRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // Takes off the one character still left at the end of the line, so that the last field is
    // split clean.
    const QList<QByteArray> fields = lines[qsizetype(i)].chopped(1).split(',');
    ASSERT_EQ(fields.size(), 7);
    EXPECT_EQ(fields[1].toStdString(), formatAngle(rows[i].x));
    EXPECT_EQ(fields[2].toStdString(), formatAngle(rows[i].y));
    EXPECT_EQ(fields[3].toInt(), 32768 + rows[i].x);
    EXPECT_EQ(fields[5], "2");
  }
}

TEST_F(ReplayProgramTest, SkippedRowsAreCountedInTheStatusLine) {
  QByteArray bytes = recordOf(fiveRows());
  bytes += "2026-12-24T10:00:01.000Z,/dev/ttyUSB0,2,1.00\n";                           // columns
  bytes += "2026-12-24T10:00:01.100Z,/dev/ttyUSB0,2,1.0x,0.00,32868,32768,ok,7\n";     // number
  bytes += "2026-12-24T10:00:01.200Z,/dev/ttyUSB0,2,1.00,0.00,32868,32768,maybe,8\n";  // check
  open(write("bad-rows.csv", bytes));
  ASSERT_TRUE(m_shown) << m_failure.toStdString();
  EXPECT_EQ(window().statusLabel()->text(), QStringLiteral("已读取 5 行，已跳过 3 行无效数据"));
  // The skipped rows leave no point behind: the curve has the five good ones.
  EXPECT_EQ(xSeries().size(), 5);
}

TEST_F(ReplayProgramTest, ABusRecordShowsTheChosenAddressOnly) {
  std::vector<Row> rows;
  for (int i = 0; i < 10; ++i) {
    // Address 7 comes first and address 2 follows 50 ms later, so the box must list them by first
    // appearance; sorted by number they would stand the other way round.
    rows.push_back({kT0 + i * 100, 7, -400, 0});
    rows.push_back({kT0 + i * 100 + 50, 2, 100, 0});
  }
  open(write("bus.csv", recordOf(rows)));
  ASSERT_TRUE(m_shown) << m_failure.toStdString();
  QComboBox* box = window().addressBox();
  EXPECT_TRUE(box->isVisible());
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(0), QStringLiteral("7"));
  EXPECT_EQ(box->itemText(1), QStringLiteral("2"));
  // The test for emptiness is needed because all_of is true for an empty range, and a curve
  // without points would pass.
  const auto allAt = [](const QList<QPointF>& points, double value) {
    return !points.isEmpty() && std::all_of(points.begin(), points.end(),
                                            [value](const QPointF& p) { return p.y() == value; });
  };
  EXPECT_TRUE(allAt(xSeries(), -4.0));

  box->setCurrentIndex(1);
  // Changing the index from code does not emit activated, which Qt keeps for a choice by the user,
  // so the test sends it itself.
  emit box->activated(1);
  window().redraw();
  EXPECT_TRUE(allAt(xSeries(), 1.0));
  EXPECT_EQ(xSeries().size(), 10);
  EXPECT_TRUE(text("figuresLabel").contains(cells({"X轴", "1.000", "0.000", "1.00", "1.00"})));
  // Both addresses end where the record ends.
  EXPECT_EQ(timeAxis().second, kT0 + 950);
}

TEST_F(ReplayProgramTest, TheRelativeZeroIsKeptForTheFileNotThePortItWasReadOn) {
  const QString path = write("zero.csv", recordOf(fiveRows()));
  open(path);
  ASSERT_TRUE(m_shown) << m_failure.toStdString();
  window().findChild<QPushButton*>(QStringLiteral("zeroButton"))->click();
  // A second store on the same file reads back what the click wrote to disk, not what the program
  // holds in memory.
  const ReferenceStore store(configFile());
  const std::optional<AxisPair> kept = store.load(path);
  ASSERT_TRUE(kept);
  EXPECT_NEAR(kept->x, 3.0, 1e-12) << "the mean of the record's last second: all five rows";
  EXPECT_FALSE(store.load(kPort)) << "a replay leaves the live port's zero alone";
}

TEST_F(ReplayProgramTest, AFileThatIsNotARecordFails) {
  const QString path = write("notes.csv", "hello,world\n1,2\n");
  open(path);
  EXPECT_FALSE(m_shown);
  // No window is made for a refused file, so window() must not be used here.
  EXPECT_EQ(m_program->window(), nullptr);
  EXPECT_TRUE(
      m_failure.startsWith(QStringLiteral("varendal: %1 is not a measurement record").arg(path)))
      << m_failure.toStdString();
  EXPECT_TRUE(m_failure.endsWith(u'\n'));
}

TEST_F(ReplayProgramTest, AMissingFileFailsWithTheSystemsWords) {
  const QString path = m_dir.filePath(QStringLiteral("missing.csv"));
  open(path);
  EXPECT_FALSE(m_shown);
  // Stops at the colon, because the reason after it is the system's and differs with platform and
  // language.
  EXPECT_TRUE(m_failure.contains(QStringLiteral("cannot read the record %1: ").arg(path)))
      << m_failure.toStdString();
}

// A pipe would hold the reading thread in open for ever, and a stop signal would then wait
// for it: it is refused at once, with the reason, and the replay ends with 2.
TEST_F(ReplayProgramTest, APipeIsRefusedAndTheReplayEndsWithTwo) {
  const QString pipe = m_dir.filePath(QStringLiteral("pipe.csv"));
  // Nobody has the pipe open for writing, so a plain blocking open for reading would wait.
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  // Should the read wait for a writer after all, one comes, so the test fails instead of
  // hanging; armed for each of the two reads.
  bool waited = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    waited = true;
    // Opening for writing lets a reader stuck in open go on, and the close gives it an end of
    // file. O_NONBLOCK makes the call fail at once when there is no reader, so the guard cannot
    // hang either.
    const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    // Ends the event loop inside runReplay, with a status that the check at the end does not
    // accept.
    QCoreApplication::exit(99);
  });
  QString message;
  guard.start(kWaitMs);
  {
    // The inner block destroys this program before runReplay makes its own on the same pipe.
    ReplayProgram program(pipe, configFile());
    QObject::connect(&program, &ReplayProgram::failed, [&](const QString& m) { message = m; });
    program.start();
    EXPECT_TRUE(waitFor([&] { return !message.isEmpty() || waited; }));
  }
  EXPECT_FALSE(waited) << "the read waited in open for a writer";
  EXPECT_EQ(message.toStdString(),
            QStringLiteral("varendal: cannot read the record %1: not a regular file\n")
                .arg(pipe)
                .toStdString());
  waited = false;
  // Starting the timer again sets its countdown back to the full time, so the second read does not
  // inherit what the first used up.
  guard.start(kWaitMs);
  StopSignals stop;
  const int status = runReplay(pipe, stop);
  EXPECT_FALSE(waited) << "the read waited in open for a writer";
  EXPECT_EQ(status, ReplayProgram::kExitNotShown);
}

// A header without rows is a valid record, so this ends in a window and not in a failure.
TEST_F(ReplayProgramTest, AnEmptyRecordShowsAWindowWithNoData) {
  open(write("empty.csv", QByteArray::fromStdString(std::string(kRecordHeader))));
  ASSERT_TRUE(m_shown) << m_failure.toStdString();
  EXPECT_EQ(window().statusLabel()->text(), QStringLiteral("记录中没有数据"));
  EXPECT_TRUE(text("figuresLabel").contains(QStringLiteral("所选时段无数据")));
}

}  // namespace
}  // namespace varendal
