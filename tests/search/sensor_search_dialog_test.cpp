// The search window driven through its controls, with the search on fake serial lines.
#include "sensor_search_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include "fake_serial_lines.h"
#include "wait_for.h"

namespace varendal {
namespace {

const QString kPath = QStringLiteral("/dev/ttyFAKE0");

// Finds a child widget by its object name, so renaming a control in the window breaks these tests.
// A miss is reported with EXPECT, since GoogleTest's ASSERT macros cannot be used in a function
// that returns a value; the caller then gets a null pointer.
template <typename T>
T* control(QDialog& dialog, const char* name) {
  T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Narrows the window to one port and one speed.
void narrow(SensorSearchDialog& dialog, const QString& path, int baud) {
  // The box is searched by item data, which holds the device path, because the visible text can
  // also carry the port number. A failed ASSERT returns from this helper only, not from the test
  // that called it.
  auto* ports = control<QComboBox>(dialog, "portChoice");
  const int index = ports->findData(path);
  ASSERT_GE(index, 0);
  ports->setCurrentIndex(index);
  // This goes through every check box in the window, not just the speeds. The box for searching
  // all addresses has other text and is therefore unchecked, so a test that wants it must set it
  // after calling narrow().
  for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
    box->setChecked(box->text() == QString::number(baud));
  }
}

class SensorSearchDialogTest : public ::testing::Test {
 protected:
  // As a member of the fixture it is destroyed after the test body's local dialog, whose port
  // factory refers to it.
  FakeSerialLines lines;  // outlives the window's search
};

// Clears all boxes and then sets one speed, to show that the start button follows the boxes at
// once in both directions. Cancel and use stay disabled because no search has run.
TEST_F(SensorSearchDialogTest, StartNeedsAtLeastOneSpeed) {
  SensorSearchDialog dialog(
      {}, [this] { return lines.makePort(); }, nullptr);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("查找传感器"));
  EXPECT_EQ(control<QComboBox>(dialog, "portChoice")->itemText(0), QStringLiteral("全部串口"));
  auto* start = control<QPushButton>(dialog, "startButton");
  EXPECT_TRUE(start->isEnabled());
  for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) box->setChecked(false);
  EXPECT_FALSE(start->isEnabled());
  control<QCheckBox>(dialog, "baud2400")->setChecked(true);
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(control<QPushButton>(dialog, "cancelButton")->isEnabled());
  EXPECT_FALSE(control<QPushButton>(dialog, "useButton")->isEnabled());
}

// The count of three is the entry for all ports plus the two candidates. A text that differs from
// the path is shown with the path in brackets; when both are the same, the path is shown once.
TEST_F(SensorSearchDialogTest, OffersEachCandidatePortByItsText) {
  const QList<PortCandidate> candidates{{"3", kPath}, {"/dev/ttyUSB4", "/dev/ttyUSB4"}};
  SensorSearchDialog dialog(
      candidates, [this] { return lines.makePort(); }, nullptr);
  auto* ports = control<QComboBox>(dialog, "portChoice");
  ASSERT_EQ(ports->count(), 3);
  EXPECT_EQ(ports->itemText(1), QStringLiteral("3 (/dev/ttyFAKE0)"));
  EXPECT_EQ(ports->itemData(1).toString(), kPath);
  EXPECT_EQ(ports->itemText(2), QStringLiteral("/dev/ttyUSB4"));
}

// Runs a whole search for a sensor at address 37 and follows the result out through the signal.
// The port map gives the device number 3, so the signal must carry "3" and not the path.
TEST_F(SensorSearchDialogTest, UseHandsTheFoundPortSpeedAndAddressToTheWindow) {
  lines.addDevice(kPath, sensorScript(37, 38400));
  SensorSearchDialog dialog(
      portCandidates({}, {{3, kPath}}), [this] { return lines.makePort(); },
      [](const QString&) { return false; });
  narrow(dialog, kPath, 38400);

  QString portText, baudText;
  // -1 lies outside the range of quint8, so it cannot be mistaken for an address the signal
  // delivered.
  int address = -1;
  QObject::connect(&dialog, &SensorSearchDialog::useFound,
                   [&](const QString& p, const QString& b, quint8 a) {
                     portText = p;
                     baudText = b;
                     address = a;
                   });
  control<QPushButton>(dialog, "startButton")->click();
  // Cancel is enabled only while a search runs, so its going back to disabled serves below as the
  // sign that the search has ended.
  auto* cancel = control<QPushButton>(dialog, "cancelButton");
  EXPECT_TRUE(cancel->isEnabled());
  auto* found = control<QListWidget>(dialog, "foundList");
  // The window's own timer runs the search: listening, then addresses 2, 0, 1, ... 37.
  ASSERT_TRUE(waitFor([&] { return !cancel->isEnabled(); }));

  ASSERT_EQ(found->count(), 1);
  EXPECT_TRUE(found->item(0)->text().contains(QStringLiteral("38400")));
  EXPECT_TRUE(found->item(0)->text().contains(QStringLiteral("地址 37")));
  EXPECT_EQ(control<QLabel>(dialog, "statusLabel")->text(), QStringLiteral("找到 1 个传感器"));
  auto* progress = control<QProgressBar>(dialog, "progressBar");
  // The search ends at address 37 with most addresses untried, and the bar must still stand at its
  // maximum.
  EXPECT_EQ(progress->value(), progress->maximum());
  EXPECT_FALSE(lines.anyOpen());

  // Use becomes available once there is a find. Clicking it sends the signal and closes the dialog
  // as accepted.
  auto* use = control<QPushButton>(dialog, "useButton");
  ASSERT_TRUE(use->isEnabled());
  use->click();
  EXPECT_EQ(portText, QStringLiteral("3"));
  EXPECT_EQ(baudText, QStringLiteral("38400"));
  EXPECT_EQ(address, 37);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Three sensors share one line here. The script names them as 4, 3, 2, yet the list handed over is
// 2, 3, 4, so the order comes from the sweep and not from the script.
TEST_F(SensorSearchDialogTest, MonitorAllHandsThePortSpeedAndEveryAddressFoundThere) {
  lines.addDevice(kPath, sensorsScript({4, 3, 2}, 38400));
  SensorSearchDialog dialog(
      portCandidates({}, {{3, kPath}}), [this] { return lines.makePort(); }, nullptr);
  narrow(dialog, kPath, 38400);
  auto* allBox = control<QCheckBox>(dialog, "allAddressesBox");
  EXPECT_EQ(allBox->text(), QStringLiteral("查找全部地址"));
  // Set after narrow(), which would have cleared it. Without it the search would end at the first
  // sensor, address 2.
  allBox->setChecked(true);
  auto* monitor = control<QPushButton>(dialog, "monitorButton");
  EXPECT_EQ(monitor->text(), QStringLiteral("全部监测"));
  EXPECT_FALSE(monitor->isEnabled());

  QString portText, baudText;
  QList<quint8> addresses;
  QObject::connect(&dialog, &SensorSearchDialog::monitorFound,
                   [&](const QString& p, const QString& b, const QList<quint8>& a) {
                     portText = p;
                     baudText = b;
                     addresses = a;
                     // The bus window opens the port next: the search has let go of it.
                     EXPECT_FALSE(lines.anyOpen());
                   });
  control<QPushButton>(dialog, "startButton")->click();
  // The choice is locked while the search runs.
  EXPECT_FALSE(allBox->isEnabled());
  auto* found = control<QListWidget>(dialog, "foundList");
  // The sweep goes on after the first find: 2, then 0, 1, 3, 4.
  ASSERT_TRUE(waitFor([&] { return found->count() == 3; }));
  EXPECT_TRUE(found->item(2)->text().contains(QStringLiteral("地址 4")));
  // The wait above ends at the third find, not at the end of the search, so the sweep may still be
  // running with the port open. The click therefore has to stop it and close the port before the
  // signal goes out, which the handler checks at that moment.
  ASSERT_TRUE(monitor->isEnabled());
  monitor->click();

  EXPECT_EQ(portText, QStringLiteral("3"));
  EXPECT_EQ(baudText, QStringLiteral("38400"));
  EXPECT_EQ(addresses, (QList<quint8>{2, 3, 4}));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(lines.anyOpen());
}

TEST_F(SensorSearchDialogTest, SaysWhichPortsItSkipsAndWhatItIsTrying) {
  const QString quiet = QStringLiteral("/dev/ttyFAKE1");
  const QString missing = QStringLiteral("/dev/ttyFAKE9");
  lines.addDevice(kPath);
  lines.addDevice(quiet);  // nothing answers
  SensorSearchDialog dialog(
      portCandidates({}, {{1, kPath}, {2, missing}, {3, quiet}}),
      [this] { return lines.makePort(); }, [](const QString& path) { return path == kPath; });
  for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) box->setChecked(box->text() == "38400");
  control<QPushButton>(dialog, "startButton")->click();
  auto* status = control<QLabel>(dialog, "statusLabel");
  ASSERT_TRUE(waitFor([&] { return status->text().contains(quiet); }))
      << status->text().toStdString();
  EXPECT_EQ(status->text(), QStringLiteral("正在查找：3 (/dev/ttyFAKE1)，38400 波特（第 3/3 步）"));
  auto* skipped = control<QLabel>(dialog, "skippedLabel");
  const QStringList notes = skipped->text().split(u'\n');
  ASSERT_EQ(notes.size(), 2) << skipped->text().toStdString();
  EXPECT_EQ(
      notes[0],
      QStringLiteral(
          "已跳过 1 (/dev/ttyFAKE0)：主窗口正在使用。要查找它，先在主窗口关闭串口，再开始查找。"));
  EXPECT_TRUE(notes[1].startsWith(QStringLiteral("已跳过 2 (/dev/ttyFAKE9)：无法打开（")))
      << notes[1].toStdString();
  EXPECT_TRUE(control<QProgressBar>(dialog, "progressBar")->isTextVisible());
  EXPECT_GT(control<QProgressBar>(dialog, "progressBar")->value(), 0);
  control<QPushButton>(dialog, "cancelButton")->click();
  EXPECT_FALSE(skipped->text().isEmpty()) << "what was skipped stays said";
  EXPECT_EQ(lines.opens(kPath), 0);
}

// The device has no script and stays silent, so the search cannot end early with a find and is
// still under way when cancel is clicked.
TEST_F(SensorSearchDialogTest, CancelStopsTheSearchAndReleasesThePort) {
  lines.addDevice(kPath);  // nothing answers
  SensorSearchDialog dialog(
      portCandidates({}, {{1, kPath}}), [this] { return lines.makePort(); }, nullptr);
  narrow(dialog, kPath, 9600);

  auto* start = control<QPushButton>(dialog, "startButton");
  auto* cancel = control<QPushButton>(dialog, "cancelButton");
  start->click();
  // The first write shows that the search has opened the port and moved on from listening to
  // sending.
  ASSERT_TRUE(waitFor([&] { return !lines.writes.empty(); }));
  EXPECT_FALSE(start->isEnabled());
  cancel->click();
  // Cancelling takes effect within the click: the checks from here on run without another wait.
  EXPECT_EQ(control<QLabel>(dialog, "statusLabel")->text(), QStringLiteral("已取消"));
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_TRUE(control<QComboBox>(dialog, "portChoice")->isEnabled());
  EXPECT_FALSE(lines.anyOpen());
}

// Leaves by the other way out. QDialog sends both the Escape key and the closing of a visible
// window through reject(), so the search has to stop there and not only at the cancel button.
TEST_F(SensorSearchDialogTest, ClosingTheWindowStopsTheSearch) {
  lines.addDevice(kPath);
  SensorSearchDialog dialog(
      portCandidates({}, {{1, kPath}}), [this] { return lines.makePort(); }, nullptr);
  narrow(dialog, kPath, 9600);
  control<QPushButton>(dialog, "startButton")->click();
  // Waiting for the open port makes sure there is something to release; closing before that would
  // prove nothing.
  ASSERT_TRUE(waitFor([&] { return lines.openPort(kPath) != nullptr; }));
  dialog.reject();
  EXPECT_FALSE(lines.anyOpen());
  EXPECT_EQ(control<QLabel>(dialog, "statusLabel")->text(), QStringLiteral("已取消"));
}

}  // namespace
}  // namespace varendal
