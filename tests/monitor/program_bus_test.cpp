// The program as main wires it: the search finds every sensor on the virtual bus, "全部监测"
// starts the bus window with them, and the main window runs beside it on the virtual sensor.
#include "bus_row.h"
#include "program.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "bus_monitor_window.h"
#include "bus_timing.h"
#include "plot_window.h"
#include "pty_bus.h"
#include "record_reader.h"
#include "sensor_search_dialog.h"
#include "wait_for.h"

namespace varendal {
namespace {

// The whole sweep at 9600 is 256 time-outs of 83 ms and four confirmations.
constexpr int kSearchDeadlineMs = 120000;

// The bus window's table, by address: the texts of each row.
std::map<int, QStringList> rowsByAddress(BusMonitorWindow& window) {
  auto* table = window.findChild<QTableWidget*>(QStringLiteral("rowsTable"));
  std::map<int, QStringList> rows;
  for (int r = 0; r < table->rowCount(); ++r) {
    QStringList texts;
    // A missing item still adds an empty text, so each list has one entry per column and fixed
    // indexes such as row[5] stay valid.
    for (int c = 0; c < table->columnCount(); ++c)
      texts << (table->item(r, c) ? table->item(r, c)->text() : QString());
    // Column 0 holds the address and becomes the key. Should two rows show the same address, the
    // later one would replace the earlier, and the map would be smaller than the table.
    rows[texts[0].toInt()] = texts;
  }
  return rows;
}

// Column 3 is the frames per second, written with the system locale's decimal mark and so read
// back with it. A text that is no number gives 0, which means an empty cell counts as no rate.
double rateOf(const QStringList& row) { return QLocale::system().toDouble(row[3]); }

// The rows of every record file in the directory.
std::vector<RecordRow> recordRows(const QString& recordDir) {
  // Each call reads the files again from disk, so a wait built on this sees the rows grow while
  // the program is still recording. A directory that does not exist yet simply gives no rows.
  std::vector<RecordRow> all;
  for (const QFileInfo& file : QDir(recordDir).entryInfoList({QStringLiteral("*.csv")})) {
    // The events files end in .csv too and match the filter, but their lines are not measurements.
    if (file.fileName().endsWith(QStringLiteral("-events.csv"))) continue;
    const RecordRead read = RecordReader().read(file.filePath());
    all.insert(all.end(), read.rows.begin(), read.rows.end());
  }
  return all;
}

long recordRowsOf(const QString& recordDir, int address) {
  const std::vector<RecordRow> all = recordRows(recordDir);
  return std::count_if(all.begin(), all.end(),
                       [&](const RecordRow& r) { return r.measurement.address == address; });
}

// Follows one session from start to end: the search finds four sensors, its button hands them to
// the bus window, and the main window streams from its own port meanwhile. Then a row is selected
// for the plot and one sensor is muted. Each stage builds on the state the one before it left, so
// their order matters.
TEST(ProgramBus, FoundAddressesArePolledInTheBusWindowBesideTheMainWindow) {
  PtyBus bus({.addresses = {1, 2, 3, 4}, .baud = 9600, .seed = 5});
  ASSERT_TRUE(bus.start().ok());
  const QString path = QString::fromStdString(bus.devicePath());
  QTemporaryDir dir;
  AppOptions options;
  options.logDirectory = dir.path();
  // The directory is new and empty, so this names a file that does not exist.
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.simulate = true;  // port 1, for the main window
  // Port number 5 stands for the virtual bus, which keeps it apart from the simulated sensor on
  // port 1.
  options.portMap.insert(5, path);
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  program->window().show();

  // The search, narrowed to the bus's port and speed, for every address.
  SensorSearchDialog& search = program->showSearch();
  auto* ports = search.findChild<QComboBox*>(QStringLiteral("portChoice"));
  // The path is stored as the entry's data, not as its text. findData gives -1 when the path is
  // absent, and that would clear the selection on the next line.
  ASSERT_GE(ports->findData(path), 0);
  ports->setCurrentIndex(ports->findData(path));
  // Leaves 9600 as the one speed ticked. The loop runs over every check box of the dialog and so
  // clears the all-addresses box as well, which is why that box is ticked only afterwards.
  for (QCheckBox* box : search.findChildren<QCheckBox*>()) box->setChecked(box->text() == "9600");
  search.findChild<QCheckBox*>(QStringLiteral("allAddressesBox"))->setChecked(true);
  search.findChild<QPushButton*>(QStringLiteral("startButton"))->click();
  auto* found = search.findChild<QListWidget*>(QStringLiteral("foundList"));
  auto* status = search.findChild<QLabel*>(QStringLiteral("statusLabel"));
  // 256 time-outs of 83 ms come to about 21 s, so the 120 s deadline leaves room for a slow
  // machine. The text carries the final count, so the wait does not end at the first sensor found.
  ASSERT_TRUE(waitFor([&] { return status->text() == QStringLiteral("找到 4 个传感器"); },
                      kSearchDeadlineMs))
      << status->text().toStdString() << ", found " << found->count();
  // In sweep order: 2 first, then upwards.
  const char* inOrder[] = {"地址 2", "地址 1", "地址 3", "地址 4"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(found->item(i)->text().contains(QString::fromUtf8(inOrder[i])))
        << found->item(i)->text().toStdString();
  }
  // This click starts the polling. The call to showBus below only has to bring up the window, and
  // the isRunning check relies on the click having done its work.
  search.findChild<QPushButton*>(QStringLiteral("monitorButton"))->click();
  EXPECT_FALSE(search.isVisible());

  BusMonitorWindow& busWindow = program->showBus();
  EXPECT_EQ(busWindow.windowTitle(), QStringLiteral("多传感器"));
  ASSERT_TRUE(busWindow.monitor().isRunning()) << busWindow.monitor().statusText().toStdString();
  // The box keeps the port number, while devicePath() below gives the path that the port map holds
  // for it.
  EXPECT_EQ(busWindow.findChild<QComboBox*>(QStringLiteral("portBox"))->currentText(), "5");
  // The addresses keep the order of the sweep. Sorted, they would be the unbroken run 1 to 4; as
  // 2, 1, 3, 4 they are listed one by one.
  EXPECT_EQ(busWindow.findChild<QLineEdit*>(QStringLiteral("addressEdit"))->text(), "2,1,3,4");
  EXPECT_EQ(busWindow.monitor().devicePath(), path);
  // True once all four rows exist and each one has the normal state, an X figure and at least 5
  // frames per second. The size is tested first, because an empty table would otherwise pass the
  // loop.
  const auto allAnswer = [&] {
    const auto rows = rowsByAddress(busWindow);
    if (rows.size() != 4) return false;
    for (const auto& [address, row] : rows)
      if (row[5] != QStringLiteral("正常") || row[1].isEmpty() || rateOf(row) < 5) return false;
    return true;
  };
  ASSERT_TRUE(waitFor(allAnswer));

  // The main window on its own port, streaming, while the bus is polled.
  MainWindow& window = program->window();
  int mainFrames = 0;
  // Connected before the port is opened, so the count starts from the first frame of the main
  // window's session.
  QObject::connect(&program->session(), &Session::frameAccepted,
                   [&](const AcceptedFrame&) { ++mainFrames; });
  // This click opens the port, as the next line checks without waiting. The second click sets off
  // the stream that the wait then counts.
  window.findChild<QAbstractButton*>(QStringLiteral("Command1"))->click();
  ASSERT_TRUE(program->session().port().isOpen());
  window.findChild<QAbstractButton*>(QStringLiteral("LX_shuchu"))->click();
  ASSERT_TRUE(waitFor([&] { return mainFrames >= 10; }));

  // The selected row's sensor goes to the plot.
  auto* table = busWindow.findChild<QTableWidget*>(QStringLiteral("rowsTable"));
  // Rows stand in the order of the list 2, 1, 3, 4, so index 2 is address 3.
  table->selectRow(2);  // address 3
  const auto pointsOf = [&](quint8 address) {
    const PointBuffer& points = program->plotModel().points();
    int n = 0;
    // The comparison gives true or false, which adds 1 or 0 to the count.
    for (std::size_t i = 0; i < points.size(); ++i) n += points.at(i).address == address;
    return n;
  };
  ASSERT_TRUE(waitFor([&] { return pointsOf(3) >= 10; }));
  // Address 1 is polled all the while, so its absence shows that the selection filters. Address 2
  // would prove nothing here, since the main window's sensor has that address too.
  EXPECT_EQ(pointsOf(1), 0);

  // A sensor that loses its power shows "无应答" after three misses; the others go on.
  bus.mute(1, true);
  ASSERT_TRUE(waitFor([&] { return rowsByAddress(busWindow)[1][5] == QStringLiteral("无应答"); }));
  EXPECT_GE(rowsByAddress(busWindow)[1][4].toInt(), 3);
  // Taken after the sensor went silent, so that the ten further frames asked for below must arrive
  // while the bus is waiting in vain for address 1.
  const int mainBefore = mainFrames;
  ASSERT_TRUE(waitFor([&] {
    // Not const, because looking up a map with [] needs a map that can be changed.
    auto rows = rowsByAddress(busWindow);
    for (const int a : {2, 3, 4})
      if (rows[a][5] != QStringLiteral("正常") || rateOf(rows[a]) < 8) return false;
    // The rate of the muted sensor has to fall to 0 while the other three hold at least 8, more
    // than the 5 asked for earlier. The time-outs on address 1 must not slow its neighbours below
    // that.
    return rateOf(rows[1]) == 0 && mainFrames >= mainBefore + 10;
  })) << rowsByAddress(busWindow)[2].join(' ').toStdString();
}

// The angles of every point the plot holds now.
std::vector<std::pair<qint32, qint32>> plotted(const PlotModel& model) {
  // The angles are whole numbers, so they can be looked up in a set exactly, with no tolerance.
  // The address is left out because both sensors of the test below share it.
  std::vector<std::pair<qint32, qint32>> angles;
  const PointBuffer& points = model.points();
  for (std::size_t i = 0; i < points.size(); ++i)
    angles.emplace_back(points.at(i).xCenti, points.at(i).yCenti);
  return angles;
}

// Each sensor's frames are noted as they arrive, and the points of the plot are then matched
// against the two sets. The selected row decides which sensor is plotted: first none, then the bus
// sensor, then none again, while both keep running.
TEST(ProgramBus, ThePlotFollowsOneSensorAtATimeNeverBoth) {
  // A bus sensor at the main sensor's own address: only the angles tell the two apart.
  PtyBus bus({.addresses = {2}, .baud = 9600, .seed = 7});
  ASSERT_TRUE(bus.start().ok());
  QTemporaryDir dir;
  AppOptions options;
  options.logDirectory = dir.path();
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.simulate = true;  // port 1, for the main window
  options.portMap.insert(5, QString::fromStdString(bus.devicePath()));
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  program->window().show();

  // Sets hold each pair of angles once, so their sizes count distinct readings and not frames. A
  // sensor has to show ten new pairs to add ten.
  std::set<std::pair<qint32, qint32>> mainSent, busSent;
  QObject::connect(&program->session(), &Session::frameAccepted, [&](const AcceptedFrame& f) {
    mainSent.emplace(f.measurement.xCenti, f.measurement.yCenti);
  });
  BusMonitorWindow& busWindow = program->showBus();
  // This signal reports the polled frames whether or not their row is selected, unlike
  // frameForPlot. It must be connected before startWith, for a frame missed here would later count
  // as foreign to the plot.
  QObject::connect(&busWindow.monitor(), &BusMonitor::frameCredited,
                   [&](const QString&, const AcceptedFrame& f) {
                     busSent.emplace(f.measurement.xCenti, f.measurement.yCenti);
                   });
  MainWindow& window = program->window();
  window.findChild<QAbstractButton*>(QStringLiteral("Command1"))->click();
  window.findChild<QAbstractButton*>(QStringLiteral("LX_shuchu"))->click();
  busWindow.startWith(QStringLiteral("5"), QStringLiteral("9600"), {2});
  ASSERT_TRUE(busWindow.monitor().isRunning()) << busWindow.monitor().statusText().toStdString();

  // Points of the plot that only this set holds, and points that it does not hold.
  const auto ofOnly = [&](const std::set<std::pair<qint32, qint32>>& own,
                          const std::set<std::pair<qint32, qint32>>& other) {
    // Say the plot holds A, A, B, C, with own = {A, B} and other = {B}. Both A points count as
    // only, C as foreign, and B as neither, because B could have come from either sensor. The
    // result is 2 and 1.
    int only = 0, foreign = 0;
    for (const auto& angles : plotted(program->plotModel())) {
      if (!own.contains(angles)) ++foreign;
      if (own.contains(angles) && !other.contains(angles)) ++only;
    }
    return std::pair{only, foreign};
  };
  // Both sensors run all along; the plot shows the main window's first.
  ASSERT_TRUE(
      waitFor([&] { return busSent.size() >= 10 && ofOnly(mainSent, busSent).first >= 10; }));
  // The wait has already shown that the bus delivered ten readings, so finding none of them here
  // means they were kept out and not that the bus was idle.
  EXPECT_EQ(ofOnly(mainSent, busSent).second, 0);

  auto* table = busWindow.findChild<QTableWidget*>(QStringLiteral("rowsTable"));
  // There is one row, so this selects the bus sensor and turns the plot over to it.
  table->selectRow(0);
  const std::size_t mainBefore = mainSent.size();
  ASSERT_TRUE(waitFor(
      [&] { return ofOnly(busSent, mainSent).first >= 10 && mainSent.size() >= mainBefore + 10; }));
  // To reach zero, the plot has to drop the main sensor's earlier points at the switch; merely
  // adding no new ones would leave them behind as foreign.
  EXPECT_EQ(ofOnly(busSent, mainSent).second, 0);

  // No row selected: the main window's sensor again, and only it.
  table->setCurrentCell(-1, -1);
  // With the selection gone, the bus must still be polled: ten new readings have to arrive
  // although none of them is plotted.
  const std::size_t busBefore = busSent.size();
  ASSERT_TRUE(waitFor(
      [&] { return ofOnly(mainSent, busSent).first >= 10 && busSent.size() >= busBefore + 10; }));
  EXPECT_EQ(ofOnly(mainSent, busSent).second, 0);
}

// The main window's port stays closed: its counters are 0, the followed bus sensor's are not.
TEST(ProgramBus, ThePlotsLinkBoxShowsTheFiguresOfTheBusSensorItFollows) {
  QTemporaryDir dir;
  AppOptions options;
  options.logDirectory = dir.path();
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.simulate = true;
  options.busAddresses = {4, 6};
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  BusMonitorWindow* busWindow = nullptr;
  ASSERT_TRUE(waitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<BusMonitorWindow*>(w); found && w->isVisible())
        busWindow = found;
    }
    return busWindow != nullptr;
  }));
  const BusMonitor& monitor = busWindow->monitor();
  const auto statsOf = [&](std::uint8_t address) {
    for (const AddressStats& stats : monitor.stats())
      if (stats.address == address) return stats;
    return AddressStats{};
  };
  PlotWindow& plot = program->showPlot();
  auto* health = plot.findChild<QLabel*>(QStringLiteral("healthLabel"));
  ASSERT_NE(health, nullptr);
  const auto shown = [&](const char* figure) {
    const auto match = QRegularExpression(QString::fromUtf8(figure) + QStringLiteral(" (\\d+)"))
                           .match(health->text());
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
  };

  auto* table = busWindow->findChild<QTableWidget*>(QStringLiteral("rowsTable"));
  table->selectRow(1);  // address 6
  ASSERT_TRUE(waitFor([&] { return shown("接收帧数") >= 5; })) << health->text().toStdString();
  // Shown a refresh ago: never more than the sensor's own count, never the other's.
  const qint64 frames = shown("接收帧数");
  EXPECT_LE(frames, qint64(statsOf(6).framesAccepted));
  EXPECT_EQ(shown("校验错误帧"), qint64(statsOf(6).checkFailures));
  EXPECT_EQ(program->session().receiveCycle().counters().framesAccepted, 0u);

  // No row selected: the main window's counters again.
  table->setCurrentCell(-1, -1);
  EXPECT_TRUE(waitFor([&] { return shown("接收帧数") == 0; })) << health->text().toStdString();
}

TEST(ProgramBus, BusOptionOpensTheBusWindowOnPortOneAtTheGivenBaud) {
  PtyBus bus({.addresses = {3, 7}, .baud = 38400});
  ASSERT_TRUE(bus.start().ok());
  QTemporaryDir dir;
  AppOptions options;
  options.logDirectory = dir.path();
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  // Port 1 is mapped because the addresses are given as an option with no port of their own, and
  // the bus window then opens on that one.
  options.portMap.insert(1, QString::fromStdString(bus.devicePath()));
  options.baud = 38400;
  options.busAddresses = {7, 3};
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  program->window().show();

  BusMonitor* monitor = nullptr;
  // The window comes up once the event loop runs.
  ASSERT_TRUE(waitFor([&] {
    // The test has no call that returns this window, so it searches the application's top-level
    // widgets. A widget of another type casts to null, and a bus window that is not visible yet is
    // passed over until a later round.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* busWindow = qobject_cast<BusMonitorWindow*>(w); busWindow && w->isVisible())
        monitor = &busWindow->monitor();
    }
    return monitor != nullptr;
  }));
  ASSERT_TRUE(monitor->isRunning()) << monitor->statusText().toStdString();
  // The option gave 7 before 3, and the monitor must keep that order and not sort it.
  EXPECT_EQ(monitor->addresses(), (std::vector<std::uint8_t>{7, 3}));
  ASSERT_TRUE(waitFor([&] {
    // Read from the monitor's statistics and not from the table, so this does not depend on when
    // the window redraws. An X text appears only after that address has answered.
    const std::vector<BusRow> rows = busRows(monitor->stats());
    return rows.size() == 2 && !rows[0].x.isEmpty() && !rows[1].x.isEmpty();
  }));
}

// No bus is started here and no port is mapped: with both options set, the program has to supply
// the device and the sensors 4 and 6 itself.
TEST(ProgramBus, SimulateWithBusServesTheVirtualBusOnPortOne) {
  QTemporaryDir dir;
  AppOptions options;
  options.logDirectory = dir.path();
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.simulate = true;
  options.busAddresses = {4, 6};
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  BusMonitorWindow* busWindow = nullptr;
  ASSERT_TRUE(waitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<BusMonitorWindow*>(w); found && w->isVisible())
        busWindow = found;
    }
    return busWindow != nullptr;
  }));
  EXPECT_EQ(busWindow->monitor().devicePath(), program->simulatedDevice());
  ASSERT_TRUE(waitFor([&] {
    const auto rows = rowsByAddress(*busWindow);
    // The size is tested first, because at() throws when an address is missing and the table may
    // still be empty.
    return rows.size() == 2 && rows.at(4)[5] == QStringLiteral("正常") &&
           !rows.at(4)[1].isEmpty() && rows.at(6)[5] == QStringLiteral("正常") &&
           !rows.at(6)[1].isEmpty();
  })) << busWindow->monitor().statusText().toStdString();
}

TEST(ProgramBus, WithARecordEveryFrameOfTheBusWindowIsARowNamedByItsAddress) {
  PtyBus bus({.addresses = {2, 5}, .baud = 9600, .seed = 9});
  // Switched on before the bus starts, so that the list is whole from the first frame. A recorded
  // row whose frame was not kept would fail the comparison below.
  bus.keepSentFrames(true);
  ASSERT_TRUE(bus.start().ok());
  const QString path = QString::fromStdString(bus.devicePath());
  QTemporaryDir dir;
  const QString recordDir = dir.filePath(QStringLiteral("record"));
  AppOptions options;
  options.logDirectory = dir.path();
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.portMap.insert(1, path);
  options.busAddresses = {2, 5};
  options.recordDirectory = recordDir;
  options.station = QStringLiteral("b");
  QString error;
  auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  const auto rows = [&] { return recordRows(recordDir); };
  const auto rowsOf = [&](int address) { return recordRowsOf(recordDir, address); };
  ASSERT_TRUE(waitFor([&] { return rowsOf(2) >= 5 && rowsOf(5) >= 5; }));
  // Destroying the program ends the recording and closes the port, which puts the closing event
  // into the file. It also stops the polling, so the rows and the sent frames no longer change
  // while they are compared.
  program.reset();

  std::map<int, std::vector<Measurement>> sent;
  for (const std::uint8_t a : {2, 5}) {
    for (const ByteBlock& block : bus.sentFrames(a)) {
      // Blocks of another length are not measurements. The test is needed for the next step too,
      // since a span of fixed size must be given exactly that many bytes.
      if (block.size() != kMeasurementFrameSize) continue;
      sent[a].push_back(decodeMeasurement(std::span<const std::uint8_t, kMeasurementFrameSize>(
          block.data(), kMeasurementFrameSize)));
    }
  }
  // Works in one direction: each recorded row must equal a frame that the sensor of that address
  // sent. A sent frame without a row is not reported. A row with an address other than 2 or 5
  // meets an empty list and fails.
  for (const RecordRow& row : rows()) {
    EXPECT_EQ(row.port, path);
    const std::vector<Measurement>& own = sent[row.measurement.address];
    EXPECT_NE(std::find(own.begin(), own.end(), row.measurement), own.end()) << row.n;
  }
  // The bus's port in the events, between the program's start and end.
  QFile events(QDir(recordDir).filePath(
      QDir(recordDir).entryList({QStringLiteral("*-events.csv")}).value(0)));
  ASSERT_TRUE(events.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(events.readAll());
  // The comma before the event name and the path right after it tie the match to the neighbouring
  // fields of one line, not to words scattered over the file.
  EXPECT_TRUE(text.contains(QStringLiteral(",opened,") + path)) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(",closed,") + path)) << text.toStdString();
}

// RS-485 sensors take 5 to 50 ms to turn around; at 9600 baud such a bus is recorded whole.
TEST(ProgramBus, SensorsThatTakeTwelveMillisecondsToAnswerAreRecorded) {
  PtyBus bus({.addresses = {3, 4}, .baud = 9600, .seed = 2, .turnaroundUs = 12'000});
  ASSERT_TRUE(bus.start().ok());
  QTemporaryDir dir;
  const QString recordDir = dir.filePath(QStringLiteral("record"));
  AppOptions options;
  options.logDirectory = dir.path();
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.portMap.insert(1, QString::fromStdString(bus.devicePath()));
  options.busAddresses = {3, 4};
  options.recordDirectory = recordDir;
  options.station = QStringLiteral("t");
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  BusMonitorWindow* busWindow = nullptr;
  ASSERT_TRUE(waitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<BusMonitorWindow*>(w); found && w->isVisible())
        busWindow = found;
    }
    return busWindow != nullptr;
  }));

  // Twenty rows from each address show that the slow answers are accepted steadily and not just
  // now and then.
  ASSERT_TRUE(waitFor([&] {
    return recordRowsOf(recordDir, 3) >= 20 && recordRowsOf(recordDir, 4) >= 20;
  })) << recordRowsOf(recordDir, 3)
      << " and " << recordRowsOf(recordDir, 4) << " rows, "
      << busWindow->monitor().statusText().toStdString();
  // Brings the table up to date at once, so the figures read below do not hang on the window's
  // next redraw.
  busWindow->refreshRows();
  for (const auto& [address, row] : rowsByAddress(*busWindow)) {
    SCOPED_TRACE(address);
    EXPECT_EQ(row[5], QStringLiteral("正常"));
    // What the sensors take, and what the host adds; never more than the bus wait.
    bool isNumber = false;
    const double turnaroundMs = QLocale::system().toDouble(row[6], &isNumber);
    EXPECT_TRUE(isNumber) << row[6].toStdString();
    // Half a millisecond below the 12 ms the bus was given, which leaves room for rounding and for
    // the clocks.
    EXPECT_GE(turnaroundMs, 11.5);
    EXPECT_LE(turnaroundMs, double(kBusWaitDefaultMs));
  }
}

}  // namespace
}  // namespace varendal
