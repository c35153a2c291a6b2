// The bus window through its controls, polling fake serial lines on Qt's event loop.
#include "bus_monitor_window.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "fake_clock.h"
#include "fake_serial_lines.h"
#include "wait_for.h"

namespace varendal {
namespace {

const QString kPath = QStringLiteral("/dev/ttyBUS0");

class BusMonitorWindowTest : public ::testing::Test {
 protected:
  // Finds a widget by object name and type, at any depth below the window. A miss is recorded as a
  // failure that prints the name, so a renamed control is reported here and not only by whatever
  // check comes next.
  template <typename T>
  T* control(const char* name) {
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // A table cell that has not been filled yet has no item at all. Reading it as empty text lets a
  // wait poll a cell before the first answer arrives.
  QString cell(int row, int column) {
    const QTableWidgetItem* item = control<QTableWidget>("rowsTable")->item(row, column);
    return item ? item->text() : QString();
  }
  // The port box is editable, so setCurrentText puts any path into it, whether or not the list
  // offers that path.
  void fill(const QString& port, const QString& baud, const QString& list) {
    control<QComboBox>("portBox")->setCurrentText(port);
    control<QComboBox>("baudBox")->setCurrentText(baud);
    control<QLineEdit>("addressEdit")->setText(list);
  }
  QString status() { return control<QLabel>("statusLabel")->text(); }

  FakeSerialLines lines;  // outlives the window's port
  FakeClock clock;
  // The factory lambda reaches lines through this whenever the window wants a port. Members are
  // built in declaration order and destroyed in reverse, so window has to stay the last of the
  // three.
  BusMonitorWindow window{{QStringLiteral("1"), kPath}, [this] { return lines.makePort(); }, clock};
};

TEST_F(BusMonitorWindowTest, OffersThePortsAndTheSixSpeedsWithTheColumns) {
  EXPECT_EQ(window.windowTitle(), QStringLiteral("多传感器"));
  auto* ports = control<QComboBox>("portBox");
  ASSERT_EQ(ports->count(), 2);
  EXPECT_EQ(ports->itemText(1), kPath);
  EXPECT_TRUE(ports->isEditable());
  auto* bauds = control<QComboBox>("baudBox");
  QStringList speeds;
  // Collected in list order, so the comparison below covers the order of the speeds as well as
  // their number.
  for (int i = 0; i < bauds->count(); ++i) speeds << bauds->itemText(i);
  EXPECT_EQ(speeds, QStringList({"1200", "2400", "4800", "9600", "19200", "38400"}));
  EXPECT_EQ(bauds->currentText(), QStringLiteral("9600"));
  auto* table = control<QTableWidget>("rowsTable");
  QStringList columns;
  for (int c = 0; c < table->columnCount(); ++c) columns << table->horizontalHeaderItem(c)->text();
  EXPECT_EQ(columns, QStringList({"地址", "X轴", "Y轴", "帧/秒", "未应答", "状态", "响应 ms"}));
  EXPECT_EQ(control<QPushButton>("startButton")->text(), QStringLiteral("开始"));
  EXPECT_EQ(control<QPushButton>("stopButton")->text(), QStringLiteral("停止"));
  EXPECT_FALSE(control<QPushButton>("stopButton")->isEnabled());
}

TEST_F(BusMonitorWindowTest, RowsShowEachAddressAndStopReleasesThePort) {
  lines.addDevice(kPath, sensorsScript({1, 3}, 19200));
  fill(kPath, QStringLiteral("19200"), QStringLiteral("1-3"));
  control<QPushButton>("startButton")->click();
  EXPECT_EQ(status(), QStringLiteral("正在监测 3 个地址"));
  EXPECT_FALSE(control<QPushButton>("startButton")->isEnabled());
  EXPECT_FALSE(control<QLineEdit>("addressEdit")->isEnabled());
  ASSERT_EQ(control<QTableWidget>("rowsTable")->rowCount(), 3);
  EXPECT_EQ(cell(0, 0), QStringLiteral("1"));
  EXPECT_EQ(cell(2, 0), QStringLiteral("3"));

  // The script's frames say 1.00 and -1.00, with the locale's mark; 2 never answers.
  const QString mark = QLocale::system().decimalPoint();
  const QString one = QStringLiteral("1") + mark + QStringLiteral("00");
  ASSERT_TRUE(waitFor([&] {
    return cell(0, 1) == one && cell(2, 2) == QStringLiteral("-") + one &&
           cell(1, 5) == QStringLiteral("无应答");
  })) << cell(0, 1).toStdString()
      << " " << cell(1, 5).toStdString();
  EXPECT_EQ(cell(0, 5), QStringLiteral("正常"));
  EXPECT_EQ(cell(2, 5), QStringLiteral("正常"));
  EXPECT_EQ(cell(0, 4), QStringLiteral("0"));
  EXPECT_GE(cell(1, 4).toInt(), 3);
  EXPECT_TRUE(cell(1, 1).isEmpty());
  // The script answers at once, so the turnaround shows as none at all.
  EXPECT_EQ(cell(0, 6), QStringLiteral("0") + mark + QStringLiteral("0"));
  EXPECT_TRUE(cell(1, 6).isEmpty());

  control<QPushButton>("stopButton")->click();
  EXPECT_EQ(status(), QStringLiteral("已停止"));
  EXPECT_FALSE(lines.anyOpen());
  EXPECT_TRUE(control<QPushButton>("startButton")->isEnabled());
  EXPECT_TRUE(control<QComboBox>("portBox")->isEnabled());
  EXPECT_EQ(cell(0, 1), one);  // the last figures stay

  // A new run asked with a bad list: the old rows go, and the status says which item and why.
  fill(kPath, QStringLiteral("19200"), QStringLiteral("1-300"));
  control<QPushButton>("startButton")->click();
  EXPECT_EQ(status(), QStringLiteral("地址列表有误：第 1 项“1-300”：范围的终点 300 超出 0-255"));
  EXPECT_EQ(control<QTableWidget>("rowsTable")->rowCount(), 0);
  EXPECT_FALSE(window.monitor().selectedAddress());
}

TEST_F(BusMonitorWindowTest, BadListIsShownInTheStatusLine) {
  lines.addDevice(kPath);
  fill(kPath, QStringLiteral("9600"), QStringLiteral("1,2,x7"));
  control<QPushButton>("startButton")->click();
  EXPECT_EQ(status(), QStringLiteral("地址列表有误：第 3 项“x7”：不是十进制数"));
  EXPECT_FALSE(window.monitor().isRunning());
  EXPECT_EQ(lines.opens(kPath), 0);
  EXPECT_TRUE(control<QPushButton>("startButton")->isEnabled());
}

TEST_F(BusMonitorWindowTest, TakenPortIsRefusedWithItsText) {
  lines.addDevice(kPath);
  // Takes the device through the same fake lines the window uses, so the window's own open meets a
  // port in use.
  const std::unique_ptr<SerialPort> mainPort = lines.makePort();
  mainPort->setDevicePath(kPath);
  ASSERT_TRUE(mainPort->open().ok());
  fill(kPath, QStringLiteral("9600"), QStringLiteral("1"));
  control<QPushButton>("startButton")->click();
  EXPECT_EQ(status(), QStringLiteral("串口被占用"));
  EXPECT_FALSE(window.monitor().isRunning());
  // The refused start must leave the device with its first holder.
  EXPECT_EQ(lines.openPort(kPath), mainPort.get());
}

TEST_F(BusMonitorWindowTest, SelectedRowIsTheSensorThePlotFollows) {
  lines.addDevice(kPath, sensorsScript({1, 2, 3}, 9600));
  std::vector<std::optional<std::uint8_t>> followed;
  QObject::connect(&window.monitor(), &BusMonitor::selectedChanged,
                   [&](std::optional<std::uint8_t> a) { followed.push_back(a); });
  window.startWith(kPath, QStringLiteral("9600"), {1, 2, 3});
  EXPECT_EQ(control<QLineEdit>("addressEdit")->text(), QStringLiteral("1-3"));
  ASSERT_TRUE(window.monitor().isRunning());
  control<QTableWidget>("rowsTable")->selectRow(1);
  EXPECT_EQ(followed, (std::vector<std::optional<std::uint8_t>>{2}));
  EXPECT_EQ(window.monitor().selectedAddress(), 2);
}

TEST_F(BusMonitorWindowTest, ClosingTheWindowStopsThePolling) {
  lines.addDevice(kPath, sensorsScript({1}, 9600));
  window.show();
  window.startWith(kPath, QStringLiteral("9600"), {1});
  // Waits for a real answer first, so that the close below interrupts polling that is truly under
  // way.
  ASSERT_TRUE(
      waitFor([&] { return cell(0, 5) == QStringLiteral("正常") && !cell(0, 1).isEmpty(); }));
  window.close();
  // The window object lives on as a fixture member after close(), so the polling must end with the
  // closing itself and not with the destructor.
  EXPECT_FALSE(window.monitor().isRunning());
  EXPECT_FALSE(lines.anyOpen());
}

}  // namespace
}  // namespace varendal
