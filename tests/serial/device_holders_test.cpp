/*
 * Checks the lookup of processes that have a device open, and the lookup of processes by name.
 * Both are pointed at a fake process tree, where an entry has a number, a name and links for its
 * descriptors, while plain files in a temporary directory act as the devices. The last test uses
 * the default tree instead and finds the test process itself.
 */
#include "device_holders.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "fake_proc.h"

namespace varendal {
namespace {

class DeviceHoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(proc.ok());
    ASSERT_TRUE(devices.isValid());
    device = devices.filePath(QStringLiteral("ttyUSB0"));
    other = devices.filePath(QStringLiteral("ttyUSB1"));
    for (const QString& path : {device, other}) {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
  }

  FakeProc proc;
  QTemporaryDir devices;
  QString device;
  QString other;
};

TEST_F(DeviceHoldersTest, ProcessesWithADescriptorOnTheDeviceHoldIt) {
  ASSERT_TRUE(proc.addProcess(812, "ModemManager", {"/dev/null", device}));
  ASSERT_TRUE(proc.addProcess(77, "brltty", {other}));
  // Two descriptors on the device still make one entry. The expected order is by number, 812
  // before 4243, where a sort by text would put 4243 first.
  ASSERT_TRUE(proc.addProcess(4243, "minicom", {"socket:[4711]", device, device}));
  ASSERT_TRUE(proc.addProcess(1, "init", {"/dev/console"}));
  const QList<ProcessEntry> expected{{812, "ModemManager"}, {4243, "minicom"}};
  EXPECT_EQ(deviceHolders(device, proc.root()), expected);
}

TEST_F(DeviceHoldersTest, AnotherNameOfTheDeviceFindsTheSameHolders) {
  ASSERT_TRUE(proc.addProcess(812, "ModemManager", {device}));
  const QString link = devices.filePath(QStringLiteral("usb-FTDI_adapter-if00-port0"));
  ASSERT_EQ(::symlink(device.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
  const QList<ProcessEntry> expected{{812, "ModemManager"}};
  EXPECT_EQ(deviceHolders(link, proc.root()), expected);
}

TEST_F(DeviceHoldersTest, UnreadableProcessesAndOtherEntriesAreLeftOut) {
  ASSERT_TRUE(proc.addProcess(900, "ModemManager", {}, false));  // another user's descriptors
  // A directory with an fd entry but no number for a name is no process; nor is the self link
  // counted.
  ASSERT_TRUE(QDir(proc.root()).mkpath(QStringLiteral("sys/fd")));
  ASSERT_EQ(::symlink("900", QDir(proc.root()).filePath("self").toLocal8Bit().constData()), 0);
  EXPECT_TRUE(deviceHolders(device, proc.root()).isEmpty());
  // A missing device or process tree gives an empty list, not a failure.
  EXPECT_TRUE(deviceHolders(devices.filePath("missing"), proc.root()).isEmpty());
  EXPECT_TRUE(deviceHolders(device, devices.filePath("no-proc")).isEmpty());
}

TEST_F(DeviceHoldersTest, RunningProcessesAreFoundByName) {
  ASSERT_TRUE(proc.addProcess(77, "brltty", {}, false));
  // The name must match whole, so this one is no brltty; 77 is found even with unreadable
  // descriptors, as its name is enough.
  ASSERT_TRUE(proc.addProcess(78, "brltty-helper"));
  ASSERT_TRUE(proc.addProcess(812, "ModemManager"));
  const QList<ProcessEntry> brltty{{77, "brltty"}};
  EXPECT_EQ(processesNamed("brltty", proc.root()), brltty);
  EXPECT_TRUE(processesNamed("gpsd", proc.root()).isEmpty());
}

TEST(DeviceHolders, ThisProcessHoldsWhatItHasOpen) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("held"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const QList<ProcessEntry> holders = deviceHolders(path);
  ASSERT_EQ(holders.size(), 1);
  EXPECT_EQ(holders[0].pid, ::getpid());
  file.close();
  EXPECT_TRUE(deviceHolders(path).isEmpty());
}

}  // namespace
}  // namespace varendal
