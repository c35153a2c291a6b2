// The search window driven through its controls, against the virtual sensor.
#include "sensor_search_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include "pty_sensor.h"
#include "wait_until.h"

namespace varendal {
namespace {

template <typename T>
T* control(QDialog& dialog, const char* name) {
  T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Narrows the window to one port and one speed.
void narrow(SensorSearchDialog& dialog, const QString& path, int baud) {
  auto* ports = control<QComboBox>(dialog, "portChoice");
  const int index = ports->findData(path);
  ASSERT_GE(index, 0);
  ports->setCurrentIndex(index);
  for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
    box->setChecked(box->text() == QString::number(baud));
  }
}

TEST(SensorSearchDialog, StartNeedsAtLeastOneSpeed) {
  SensorSearchDialog dialog({}, nullptr);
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

TEST(SensorSearchDialog, UseHandsTheFoundPortSpeedAndAddressToTheWindow) {
  PtySensor sensor({.address = 37, .baud = 19200});
  ASSERT_TRUE(sensor.start().ok());
  const QString path = QString::fromStdString(sensor.devicePath());
  SensorSearchDialog dialog({{3, path}}, [](const QString&) { return false; });
  narrow(dialog, path, 19200);

  QString portText, baudText;
  int address = -1;
  QObject::connect(&dialog, &SensorSearchDialog::useFound,
                   [&](const QString& p, const QString& b, quint8 a) {
                     portText = p;
                     baudText = b;
                     address = a;
                   });
  control<QPushButton>(dialog, "startButton")->click();
  auto* cancel = control<QPushButton>(dialog, "cancelButton");
  EXPECT_TRUE(cancel->isEnabled());
  auto* found = control<QListWidget>(dialog, "foundList");
  ASSERT_TRUE(waitUntil([&] { return !cancel->isEnabled(); }));

  ASSERT_EQ(found->count(), 1);
  EXPECT_TRUE(found->item(0)->text().contains(QStringLiteral("19200")));
  EXPECT_TRUE(found->item(0)->text().contains(QStringLiteral("地址 37")));
  EXPECT_EQ(control<QLabel>(dialog, "statusLabel")->text(), QStringLiteral("找到 1 个传感器"));
  auto* progress = control<QProgressBar>(dialog, "progressBar");
  EXPECT_EQ(progress->value(), progress->maximum());

  auto* use = control<QPushButton>(dialog, "useButton");
  ASSERT_TRUE(use->isEnabled());
  use->click();
  EXPECT_EQ(portText, QStringLiteral("3"));
  EXPECT_EQ(baudText, QStringLiteral("19200"));
  EXPECT_EQ(address, 37);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(SensorSearchDialog, CancelStopsTheSearch) {
  PtySensor sensor({.address = 37, .baud = 19200});
  ASSERT_TRUE(sensor.start().ok());
  const QString path = QString::fromStdString(sensor.devicePath());
  SensorSearchDialog dialog({{1, path}}, nullptr);
  narrow(dialog, path, 9600);  // the sensor never answers there

  auto* start = control<QPushButton>(dialog, "startButton");
  auto* cancel = control<QPushButton>(dialog, "cancelButton");
  start->click();
  ASSERT_TRUE(waitUntil([&] { return sensor.peerOpen(); }));
  EXPECT_FALSE(start->isEnabled());
  cancel->click();
  EXPECT_EQ(control<QLabel>(dialog, "statusLabel")->text(), QStringLiteral("已取消"));
  EXPECT_TRUE(start->isEnabled());
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_TRUE(control<QComboBox>(dialog, "portChoice")->isEnabled());
}

}  // namespace
}  // namespace varendal
