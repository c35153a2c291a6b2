#include "port_probe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "fake_accounts.h"
#include "fake_proc.h"
#include "fake_sys.h"
#include "pty_pair.h"

namespace varendal {
namespace {

bool makeLink(const QString& target, const QString& link) {
  return ::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()) == 0;
}

// A pty and stand-ins for /proc, /sys, /dev/serial and the accounts.
class PortProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(proc.ok());
    ASSERT_TRUE(sys.ok());
    ASSERT_TRUE(dev.isValid());
    ASSERT_TRUE(QDir(dev.path()).mkpath("serial/by-id"));
    ASSERT_TRUE(QDir(dev.path()).mkpath("serial/by-path"));
    system.procRoot = proc.root();
    system.sysRoot = sys.root();
    system.devRoot = dev.path();
    accounts.credentials = {0, 0, {}};
    system.accounts = &accounts;
  }

  PtyPair pty;
  FakeProc proc;
  FakeSys sys;
  QTemporaryDir dev;
  FakeAccounts accounts;
  HostSystem system;
};

TEST_F(PortProbeTest, PtyThatNobodyHoldsOpens) {
  const QString byId = dev.filePath("serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
  const QString byPath = dev.filePath("serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0");
  ASSERT_TRUE(makeLink(pty.path(), byId));
  ASSERT_TRUE(makeLink(pty.path(), byPath));
  const PortProbe probe = probePort(byId, system);
  EXPECT_EQ(probe.path, byId);
  EXPECT_EQ(probe.node, pty.path());
  EXPECT_TRUE(probe.missing.isEmpty());
  EXPECT_EQ(probe.byId, QStringList{byId});
  EXPECT_EQ(probe.byPath, QStringList{byPath});
  EXPECT_TRUE(probe.driver.isEmpty());
  ASSERT_TRUE(probe.permission.has_value());
  EXPECT_EQ(probe.permission->access, (AccessAnswer{true, AccessClass::Superuser}));
  EXPECT_EQ(probe.lowLatency, LowLatency::NotOffered);  // ptys do not know the request
  EXPECT_TRUE(probe.busy.holders.isEmpty());
  EXPECT_TRUE(probe.opens) << probe.openError.toStdString();
}

TEST_F(PortProbeTest, LockedDeviceDoesNotOpenAndItsHolderIsNamed) {
  const int holder = ::open(pty.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  ASSERT_TRUE(proc.addProcess(812, "ModemManager", {pty.path()}));
  const PortProbe probe = probePort(pty.path(), system);
  ::close(holder);
  EXPECT_FALSE(probe.opens);
  EXPECT_TRUE(probe.openError.contains("locked")) << probe.openError.toStdString();
  const QList<ProcessEntry> holders{{812, "ModemManager"}};
  EXPECT_EQ(probe.busy.holders, holders);
  EXPECT_EQ(probe.lowLatency, LowLatency::NotOffered);  // it opened, only the lock was taken

  EXPECT_TRUE(probePort(pty.path(), system).opens);  // the look left the lock behind it
}

TEST_F(PortProbeTest, MissingUsbAdapterWithBrlttyRunningSaysSo) {
  ASSERT_TRUE(proc.addProcess(77, "brltty"));
  const PortProbe probe = probePort(dev.filePath("ttyUSB0"), system);
  EXPECT_FALSE(probe.opens);
  EXPECT_TRUE(probe.node.isEmpty());
  EXPECT_FALSE(probe.missing.isEmpty());
  ASSERT_TRUE(probe.brltty.has_value());
  EXPECT_EQ(probe.brltty->pid, 77);
  EXPECT_FALSE(probePort(dev.filePath("ttyS9"), system).brltty.has_value());
}

TEST_F(PortProbeTest, PlainFileIsNoSerialDevice) {
  const QString file = dev.filePath("ttyUSB0");
  QFile plain(file);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  const PortProbe probe = probePort(file, system);
  EXPECT_FALSE(probe.opens);
  EXPECT_EQ(probe.missing, "not a serial device");
}

TEST_F(PortProbeTest, DriverAndLatencyTimerComeFromSys) {
  // The kernel's tables go by the node's name; a pty's name stands in for an adapter's.
  const QString name = QFileInfo(pty.path()).fileName();
  ASSERT_TRUE(sys.addUsbTty(name, "ftdi_sio", "0403", "6001", 16));
  const PortProbe probe = probePort(pty.path(), system);
  EXPECT_EQ(probe.driver, "ftdi_sio");
  EXPECT_EQ(probe.latencyTimerMs, 16);
}

}  // namespace
}  // namespace varendal
