// The program as main wires it, on its virtual sensor over a real pseudo-terminal.
#include "program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <set>
#include <tuple>

#include "http_client.h"
#include "plot_window.h"
#include "pty_sensor.h"
#include "record_reader.h"
#include "sensor_search_dialog.h"
#include "station_config.h"
#include "wait_for.h"

namespace varendal {
namespace {

// The upper limit for one wait, in milliseconds. A wait ends as soon as its condition holds, so
// the full minute is spent only by a test that fails.
constexpr int kDeadlineMs = 60000;

// Counts line ends, so a last line still without its \r\n is left out. A file that cannot be
// opened counts as 0, which lets a wait poll before the log exists.
int lineCount(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  return int(file.readAll().count("\r\n"));
}

// The rows of every record file in the directory, and the event words in file order.
int recordRows(const QString& directory) {
  int rows = 0;
  for (const QFileInfo& file : QDir(directory).entryInfoList({QStringLiteral("*.csv")})) {
    // The pattern *.csv matches the event files as well, and their lines are not measurement rows.
    // A directory that does not exist lists nothing and gives 0.
    if (!file.fileName().endsWith(QStringLiteral("-events.csv"))) {
      rows += int(RecordReader().read(file.filePath()).rows.size());
    }
  }
  return rows;
}
// The word is the second comma-separated field. mid(1) drops the header line, and the empty piece
// after the last newline is skipped. While the directory is missing, or a plain file stands in its
// place, the result is an empty list, so waits may call this at any time.
QStringList eventWords(const QString& directory) {
  QStringList words;
  for (const QFileInfo& file : QDir(directory).entryInfoList({QStringLiteral("*-events.csv")})) {
    QFile events(file.filePath());
    if (!events.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : events.readAll().split('\n').mid(1)) {
      if (!line.isEmpty()) words << QString::fromUtf8(line.split(',').value(1));
    }
  }
  return words;
}

// The details of the events with this word, in file order.
QStringList eventDetails(const QString& directory, const QString& word) {
  QStringList details;
  for (const QFileInfo& file : QDir(directory).entryInfoList({QStringLiteral("*-events.csv")})) {
    QFile events(file.filePath());
    if (!events.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : events.readAll().split('\n').mid(1)) {
      const QList<QByteArray> fields = line.split(',');
      // The detail is cut from the whole line instead of taken as fields[2], so commas inside it
      // survive. For "t,reference,cleared" the first two fields have 1 and 9 characters, and with
      // their two commas the cut falls at 12, where "cleared" begins.
      if (fields.size() >= 3 && QString::fromUtf8(fields[1]) == word)
        details << QString::fromUtf8(line.mid(fields[0].size() + fields[1].size() + 2));
    }
  }
  return details;
}

// What the program writes to stderr while it lives.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    m_file = std::tmpfile();
    ::dup2(::fileno(m_file), STDERR_FILENO);
  }
  ~StderrCapture() { restore(); }
  QByteArray text() {
    restore();
    std::rewind(m_file);
    QByteArray all;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, m_file))
      all.append(buffer, qsizetype(n));
    return all;
  }

 private:
  void restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    m_saved = -1;
  }
  int m_saved = -1;
  std::FILE* m_file = nullptr;
};

TEST(Program, AReconnectedPortIsToldOnStderrAsItsLossIs) {
  QTemporaryDir dir;
  AppOptions options;
  options.logDirectory = dir.path();
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.simulate = true;
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  StderrCapture captured;
  emit program->session().portLost();
  emit program->session().failureShown(QStringLiteral("串口已断开"), QStringLiteral("/dev/x"));
  emit program->session().portReconnected();
  const QByteArray text = captured.text();
  EXPECT_TRUE(text.contains("port lost")) << text.constData();
  EXPECT_TRUE(text.contains("port reconnected")) << text.constData();
  EXPECT_LT(text.indexOf("port lost"), text.indexOf("port reconnected"));
}

TEST(Program, SimulatedSensorFillsTheLogAfterOpenAndContinuousOutput) {
  QTemporaryDir dir;
  AppOptions options;
  options.logDirectory = dir.path();
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.simulate = true;
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  // The virtual sensor sits behind a pseudo-terminal, so the program opens it by a device path
  // like a real port.
  EXPECT_TRUE(program->simulatedDevice().startsWith(QStringLiteral("/dev/")));

  MainWindow& window = program->window();
  window.show();
  const auto button = [&](const char* name) {
    return window.findChild<QAbstractButton*>(QString::fromLatin1(name));
  };
  QTest::mouseClick(button("Command1"), Qt::LeftButton);
  ASSERT_TRUE(program->session().port().isOpen())
      << window.findChild<QLabel*>(QStringLiteral("Label22"))->toolTip().toStdString();
  // Opening the port comes first and the request for continuous output second; the log lines
  // awaited below need both.
  QTest::mouseClick(button("LX_shuchu"), Qt::LeftButton);

  // The path is fetched while the session runs, because the working log is gone once jieshu has
  // closed the window, as the last check confirms.
  const QString log = program->session().log().workingPath();
  ASSERT_TRUE(waitFor([&] { return lineCount(log) >= 5; }, kDeadlineMs));
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("Label7"))->text(), QStringLiteral("2"));

  button("jieshu")->click();
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(QFile::exists(log));
}

TEST(Program, RecordHoldsEveryLoggedFrameAndItsFailureShowsOnTheStatusLine) {
  QTemporaryDir dir;
  const QString recordDir = dir.filePath(QStringLiteral("record"));
  AppOptions options;
  options.logDirectory = dir.filePath(QStringLiteral("log"));
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.simulate = true;
  options.recordDirectory = recordDir;
  options.station = QStringLiteral("w");
  QString error;
  auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  MainWindow& window = program->window();
  const auto button = [&](const char* name) {
    return window.findChild<QAbstractButton*>(QString::fromLatin1(name));
  };
  auto* status = window.findChild<QLabel*>(QStringLiteral("Label22"));
  button("Command1")->click();
  button("LX_shuchu")->click();
  const QString log = program->session().log().workingPath();
  // Five rows are awaited first, so the comparison with the log is not met by two empty counts.
  ASSERT_TRUE(waitFor([&] { return recordRows(recordDir) >= 5; }, kDeadlineMs));
  // Row and line are written in the same turn of the event loop.
  EXPECT_EQ(recordRows(recordDir), lineCount(log));

  // The directory goes and a file takes its name (again, should a row remake it first).
  while (!QFileInfo(recordDir).isFile()) {
    QDir(recordDir).removeRecursively();
    QFile blocker(recordDir);
    // NewOnly refuses a name that already exists. If a row has remade the directory since the
    // removal, the open fails, the loop condition still sees no plain file, and the removal is
    // tried again.
    if (blocker.open(QIODevice::NewOnly)) blocker.close();
  }
  ASSERT_TRUE(
      waitFor([&] { return status->text() == QStringLiteral("记录写入失败"); }, kDeadlineMs));
  EXPECT_TRUE(status->toolTip().contains(recordDir)) << status->toolTip().toStdString();
  ASSERT_TRUE(QFile::remove(recordDir));
  // Once the blocker is removed the writer can make its directory again. The earlier event files
  // went with the old directory, so both words found here were written after the recovery,
  // although the failure itself came before it.
  ASSERT_TRUE(waitFor([&] { return eventWords(recordDir).contains(QStringLiteral("rows_lost")); },
                      kDeadlineMs));
  EXPECT_TRUE(eventWords(recordDir).contains(QStringLiteral("record_failed")));

  button("jieshu")->click();
  // Destroying the program before reading makes the event list final. The port's "closed" must
  // then come just before "end", with nothing after it.
  program.reset();
  const QStringList words = eventWords(recordDir);
  ASSERT_GE(words.size(), 2);
  EXPECT_EQ(words.mid(words.size() - 2), (QStringList{"closed", "end"}));
}

TEST(Program, TheRelativeZeroSetAndClearedIsRecordedAndTheRowsKeepTheSensorsAngles) {
  QTemporaryDir dir;
  // The plot keeps each port's zero in the user's configuration: here, the test's own.
  const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
  // Set before the program is created, so the zero stored by this test goes to the temporary
  // directory and no zero kept on this machine can be picked up.
  qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
  const QString recordDir = dir.filePath(QStringLiteral("record"));
  AppOptions options;
  options.logDirectory = dir.filePath(QStringLiteral("log"));
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.simulate = true;
  options.recordDirectory = recordDir;
  options.station = QStringLiteral("z");
  QString error;
  auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  MainWindow& window = program->window();
  window.findChild<QAbstractButton*>(QStringLiteral("Command1"))->click();
  window.findChild<QAbstractButton*>(QStringLiteral("LX_shuchu"))->click();
  PlotWindow& plot = program->showPlot();
  ASSERT_TRUE(waitFor([&] { return program->plotModel().points().size() >= 5; }, kDeadlineMs));

  plot.findChild<QAbstractButton*>(QStringLiteral("zeroButton"))->click();
  ASSERT_TRUE(plot.reference().has_value());
  // Copied out because the plot's zero is cleared below and the value is still needed for the
  // expected event. A zero of exactly 0 on both axes would make relative and sent angles equal and
  // prove nothing, hence the later check that one of them differs.
  const AxisPair zero = *plot.reference();
  // The count at this moment is the baseline: five more rows must be written while the zero is in
  // force, and those are the rows that would differ if the record took relative angles.
  const int rowsAtZero = recordRows(recordDir);
  ASSERT_TRUE(waitFor([&] { return recordRows(recordDir) >= rowsAtZero + 5; }, kDeadlineMs));
  plot.findChild<QAbstractButton*>(QStringLiteral("clearZeroButton"))->click();
  EXPECT_FALSE(plot.reference().has_value());
  // A copy of the plotted points as time, x and y in hundredths of a degree. It is made before
  // program.reset(), since the plot model and its buffer go with the program.
  std::set<std::tuple<qint64, qint32, qint32>> shown;
  const PointBuffer& points = program->plotModel().points();
  for (std::size_t i = 0; i < points.size(); ++i)
    shown.insert({points.at(i).ms, points.at(i).xCenti, points.at(i).yCenti});
  program.reset();
  // A null value means the variable was not set, which is not the same as set but empty. Putting
  // back exactly what stood there keeps the change from later tests in this process.
  if (configHome.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", configHome);
  }

  // The event holds the zero with up to six significant digits, so 0.5 and -0.25 would read "set
  // x=0.5 y=-0.25". The list is compared whole: one set and one clear, in that order, and no
  // further reference event.
  EXPECT_EQ(eventDetails(recordDir, QStringLiteral("reference")),
            (QStringList{QStringLiteral("set x=%1 y=%2")
                             .arg(QString::number(zero.x, 'g', 6), QString::number(zero.y, 'g', 6)),
                         QStringLiteral("cleared")}));
  // Every row holds the angles the sensor sent, as the plot got them, not the relative ones.
  ASSERT_TRUE(zero.x != 0.0 || zero.y != 0.0);
  int rows = 0;
  for (const QFileInfo& file : QDir(recordDir).entryInfoList({QStringLiteral("*.csv")})) {
    if (file.fileName().endsWith(QStringLiteral("-events.csv"))) continue;
    for (const RecordRow& row : RecordReader().read(file.filePath()).rows) {
      ++rows;
      // The time is part of the key, so a row must match the point of its own moment and not just
      // any point with equal angles. With a zero of 1.00, a sent 140 written as 40 would find no
      // such point.
      EXPECT_TRUE(shown.contains({row.ms, row.measurement.xCenti, row.measurement.yCenti}))
          << row.n;
    }
  }
  // Guards the loop above, which would also pass if it had read no rows at all.
  EXPECT_GE(rows, rowsAtZero + 5);
}

TEST(Program, WithoutRecordNoFileIsWrittenBesideTheLog) {
  QTemporaryDir dir;
  AppOptions options;
  options.logDirectory = dir.filePath(QStringLiteral("log"));
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.simulate = true;
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  EXPECT_EQ(program->sinks().record(), nullptr);
  MainWindow& window = program->window();
  window.findChild<QAbstractButton*>(QStringLiteral("Command1"))->click();
  window.findChild<QAbstractButton*>(QStringLiteral("LX_shuchu"))->click();
  const QString log = program->session().log().workingPath();
  ASSERT_TRUE(waitFor([&] { return lineCount(log) >= 3; }, kDeadlineMs));
  // Looked at after three logged lines, when a record would have had rows to write. Hidden entries
  // are included, so a dot file beside the log would fail the test too.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("log")});
}

TEST(Program, PortMapGivenForPortOneWinsOverTheSimulatedSensor) {
  QTemporaryDir dir;
  AppOptions options;
  options.logDirectory = dir.path();
  options.simulate = true;
  // Without this entry port 1 would be the virtual sensor and the open would succeed. The path
  // does not exist, so a failed open shows that the given entry was used.
  options.portMap.insert(1, QStringLiteral("/nonexistent/tty"));
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  program->window().findChild<QAbstractButton*>(QStringLiteral("Command1"))->click();
  EXPECT_FALSE(program->session().port().isOpen());
  EXPECT_EQ(program->window().findChild<QLabel*>(QStringLiteral("Label22"))->text(),
            QStringLiteral("串口不存在"));
}

TEST(Program, UnpluggedSensorThatComesBackUnderItsNameIsReopenedAndLoggingResumes) {
  QTemporaryDir dir;
  // The port map names this link and not the pseudo-terminal behind it, so the program has one
  // unchanging name to look for while the sensor is away and after it returns.
  const QString link = dir.filePath(QStringLiteral("sensor"));
  PtySensor sensor(SensorSettings{}, link.toStdString());
  ASSERT_TRUE(sensor.start().ok());
  AppOptions options;
  options.logDirectory = dir.path();
  options.portMap.insert(1, link);
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  MainWindow& window = program->window();
  const auto button = [&](const char* name) {
    return window.findChild<QAbstractButton*>(QString::fromLatin1(name));
  };
  auto* status = window.findChild<QLabel*>(QStringLiteral("Label22"));
  button("Command1")->click();
  ASSERT_TRUE(program->session().port().isOpen());
  button("LX_shuchu")->click();
  const QString log = program->session().log().workingPath();
  // The stream must be running before the sensor is pulled; otherwise there would be nothing to
  // resume after the reconnect.
  ASSERT_TRUE(waitFor([&] { return lineCount(log) >= 3; }, kDeadlineMs));

  sensor.unplug();
  ASSERT_TRUE(waitFor([&] { return status->text() == QStringLiteral("串口已断开"); }, kDeadlineMs));
  EXPECT_EQ(button("Command1")->text(), QStringLiteral("打开串口"));
  // Counted after the disconnect has been reported, so the three further lines expected at the end
  // must come from the reopened port.
  const int before = lineCount(log);

  ASSERT_TRUE(sensor.replug().ok());
  ASSERT_TRUE(waitFor([&] { return status->text() == QStringLiteral("串口已重连"); }, kDeadlineMs));
  EXPECT_EQ(button("Command1")->text(), QStringLiteral("关闭串口"));
  // No click: the stream was asked for again on its own.
  EXPECT_TRUE(waitFor([&] { return lineCount(log) >= before + 3; }, kDeadlineMs));
}

TEST(Program, PlotWindowFollowsTheStreamAndItsBoxTurnsReconnectOff) {
  QTemporaryDir dir;
  AppOptions options;
  options.logDirectory = dir.path();
  options.simulate = true;
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  MainWindow& window = program->window();
  window.findChild<QAbstractButton*>(QStringLiteral("Command1"))->click();
  // Chosen before the stream is asked for; the plot model is expected to know it as a requested
  // rate of 50.
  window.findChild<QAbstractButton*>(QStringLiteral("sudu5"))->click();
  window.findChild<QAbstractButton*>(QStringLiteral("LX_shuchu"))->click();
  window.findChild<QAbstractButton*>(QStringLiteral("QX_tu"))->click();
  PlotWindow& plot = program->showPlot();
  EXPECT_TRUE(plot.isVisible());
  EXPECT_EQ(plot.windowTitle(), QStringLiteral("曲线图"));
  ASSERT_TRUE(waitFor([&] { return program->plotModel().points().size() >= 10; }, kDeadlineMs));
  EXPECT_EQ(program->plotModel().requestedRate(), 50);

  // The box acts on the session itself, not just on the plot window, as the next line checks.
  plot.autoReconnectBox()->setChecked(false);
  EXPECT_FALSE(program->session().autoReconnect().enabled());
  // Closing the plot loses nothing: the points stay with the program.
  const std::size_t kept = program->plotModel().points().size();
  // The comparison after closing is "at least", because the stream is still running and may add
  // points.
  plot.close();
  EXPECT_GE(program->plotModel().points().size(), kept);
}

TEST(Program, FoundSensorFillsTheBoxesAndBecomesTheDeviceAddress) {
  QTemporaryDir dir;
  AppOptions options;
  options.logDirectory = dir.path();
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  MainWindow& window = program->window();
  window.findChild<QAbstractButton*>(QStringLiteral("CZ_chuanganqi"))->click();
  SensorSearchDialog& search = program->showSearch();
  EXPECT_TRUE(search.isVisible());
  // The dialog's signal is emitted by hand with port number, baud rate and address, so no search
  // runs and no sensor is needed. The values must reach both the window's boxes and the session:
  // 19200 shows in Combo1 and again in the port settings, 37 in Text2 and as the device address.
  emit search.useFound(QStringLiteral("3"), QStringLiteral("19200"), 37);
  EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("Text1"))->text(), QStringLiteral("3"));
  EXPECT_EQ(window.findChild<QComboBox*>(QStringLiteral("Combo1"))->currentText(),
            QStringLiteral("19200"));
  EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("Text2"))->text(), QStringLiteral("37"));
  EXPECT_EQ(program->session().deviceAddress(), 37);
  EXPECT_EQ(program->session().port().settings(), QStringLiteral("19200,N,8,1"));
}

TEST(Program, LinkFiguresFollowDroppedBlocksWhileNoFrameArrives) {
  QTemporaryDir dir;
  AppOptions options;
  options.logDirectory = dir.path();
  options.simulate = true;
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  MainWindow& window = program->window();
  window.show();
  const auto button = [&](const char* name) {
    return window.findChild<QAbstractButton*>(QString::fromLatin1(name));
  };
  PlotWindow& plot = program->showPlot();
  auto* health = plot.findChild<QLabel*>(QStringLiteral("healthLabel"));
  ASSERT_NE(health, nullptr);
  // Reads the count out of the label's text, so "丢弃块 12（" gives 12. Before such a text appears the
  // result is -1, which is below any count waited for, and the wait goes on.
  const auto shownDroppedBlocks = [&] {
    const auto match = QRegularExpression(QStringLiteral("丢弃块 (\\d+)（")).match(health->text());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
  };

  button("Command1")->click();
  ASSERT_TRUE(program->session().port().isOpen());
  button("LX_shuchu")->click();
  const ReceiveCycle& cycle = program->session().receiveCycle();
  // Frames must have been accepted at the right rate first, so that the later drops come from the
  // changed rate and not from a link that never worked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return cycle.counters().framesAccepted >= 2; }, kDeadlineMs));
  // The sensor goes on at 9600 baud; read at 4800 each frame is a few bytes of garbage, so
  // blocks are dropped and no frame comes that could carry the counters along.
  window.findChild<QComboBox*>(QStringLiteral("Combo1"))->setEditText(QStringLiteral("4800"));
  // Drops from before this point do not count: with 1 here, both waits ask for 4. The counter is
  // awaited first and the label second, which tells a link that drops nothing from a label that is
  // not refreshed.
  const quint64 dropped = cycle.counters().blocksDropped;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return cycle.counters().blocksDropped >= dropped + 3; }, kDeadlineMs));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return shownDroppedBlocks() >= int(dropped) + 3; }, kDeadlineMs))
      << health->text().toStdString();
}

// Without --station the host name is the station's name, on the page and in the metrics as
// in the record's files (and the topics, which take the same name).
TEST(Program, ThePageAndTheMetricsCarryTheStationNameOfTheRecord) {
  QTemporaryDir dir;
  AppOptions options;
  options.logDirectory = dir.filePath(QStringLiteral("log"));
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.simulate = true;
  options.recordDirectory = dir.filePath(QStringLiteral("record"));
  options.httpListen = QStringLiteral("127.0.0.1:0");
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  const QString name = defaultStationName();
  ASSERT_FALSE(name.isEmpty());
  EXPECT_EQ(program->station(), name);

  const quint16 port = QUrl(program->statusUrl()).port();
  const auto status = httpGet(port, "/api/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(QJsonDocument::fromJson(status->body).object().value("station").toString(), name);
  const auto metrics = httpGet(port, "/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_TRUE(metrics->body.contains(QStringLiteral("station=\"%1\"").arg(name).toUtf8()))
      << metrics->body.left(400).toStdString();
  EXPECT_FALSE(metrics->body.contains("station=\"\""));
  const QStringList events =
      QDir(options.recordDirectory).entryList({QStringLiteral("*-events.csv")});
  ASSERT_EQ(events.size(), 1);
  EXPECT_TRUE(events[0].startsWith(QStringLiteral("varendal-%1-").arg(name)))
      << events[0].toStdString();
}

}  // namespace
}  // namespace varendal
