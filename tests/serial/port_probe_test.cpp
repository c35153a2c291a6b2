#include "port_probe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "fake_accounts.h"
#include "fake_proc.h"
#include "fake_sys.h"
#include "pty_pair.h"

namespace varendal {
namespace {

// True when the link was made. The target need not exist, but a link name that is already there
// makes the call fail.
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
    // symlink() makes no directories, so both have to be there before a test puts links in them.
    ASSERT_TRUE(QDir(dev.path()).mkpath("serial/by-id"));
    ASSERT_TRUE(QDir(dev.path()).mkpath("serial/by-path"));
    system.procRoot = proc.root();
    system.sysRoot = sys.root();
    system.devRoot = dev.path();
    // User 0, group 0 and no further groups: the answer on permission is then Superuser, whoever
    // runs the tests and whatever the pty's mode is.
    accounts.credentials = {0, 0, {}};
    // The system keeps a pointer, so accounts has to live as long as it; the fixture owns both.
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
  // Probed by the link: path has to keep the name as given, while node is the pty that the link
  // leads to.
  const PortProbe probe = probePort(byId, system);
  EXPECT_EQ(probe.path, byId);
  EXPECT_EQ(probe.node, pty.path());
  EXPECT_TRUE(probe.missing.isEmpty());
  EXPECT_EQ(probe.byId, QStringList{byId});
  EXPECT_EQ(probe.byPath, QStringList{byPath});
  // Nothing was added to the fake /sys, so there is no driver to name.
  EXPECT_TRUE(probe.driver.isEmpty());
  ASSERT_TRUE(probe.permission.has_value());
  EXPECT_EQ(probe.permission->access, (AccessAnswer{true, AccessClass::Superuser}));
  EXPECT_EQ(probe.lowLatency, LowLatency::NotOffered);  // ptys do not know the request
  EXPECT_TRUE(probe.busy.holders.isEmpty());
  EXPECT_TRUE(probe.opens) << probe.openError.toStdString();
}

TEST_F(PortProbeTest, LockedDeviceDoesNotOpenAndItsHolderIsNamed) {
  // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
  const int holder = ::open(pty.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  // A flock belongs to the open file, not to the process, so it stands in the way of the probe's
  // own open although both happen in this process. LOCK_NB makes a taken lock fail the test and
  // not hang it.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  // The lock is really held by this process; the fake /proc names 812, and that is the name the
  // probe has to give.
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
  // ttyS9 is missing as well, but it is no USB name, so the running brltty is not brought up.
  EXPECT_FALSE(probePort(dev.filePath("ttyS9"), system).brltty.has_value());
}

TEST_F(PortProbeTest, PlainFileIsNoSerialDevice) {
  // The name is that of a USB adapter, but the file is a plain one. It exists, so it is not
  // missing, and its kind decides.
  const QString file = dev.filePath("ttyUSB0");
  QFile plain(file);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  const PortProbe probe = probePort(file, system);
  EXPECT_FALSE(probe.opens);
  EXPECT_TRUE(probe.missing.isEmpty());
  EXPECT_EQ(probe.notSerial, "not a serial port (not a character device)");
}

// The kernel's table of tty drivers as a machine lists it: /dev/null is on no line of it.
const char kTtyDrivers[] =
    "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
    "/dev/console         /dev/console    5       1 system:console\n"
    "/dev/ptmx            /dev/ptmx       5       2 system\n"
    "serial               /dev/ttyS       4 64-111 serial\n"
    "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
    "pty_master           /dev/ptm      128 0-1048575 pty:master\n"
    "unknown              /dev/tty        4 1-63 console\n";

TEST_F(PortProbeTest, OnlyTerminalsOfASerialDriverAreSerialPorts) {
  // A process holding /dev/null, as nearly every process does: it is no port's holder.
  ASSERT_TRUE(proc.addProcess(501, "journald", {"/dev/null"}));
  // Without the table (hidden /proc/tty) an open tells whether the device is a terminal.
  for (const bool table : {true, false}) {
    SCOPED_TRACE(table ? "the kernel's table" : "no table");
    // The first pass writes the table and the second goes without. The file is closed at the end
    // of this block, so its text is on disk before the probe reads it.
    if (table) {
      ASSERT_TRUE(QDir(proc.root()).mkpath("tty"));
      QFile drivers(proc.root() + "/tty/drivers");
      ASSERT_TRUE(drivers.open(QIODevice::WriteOnly));
      ASSERT_GT(drivers.write(kTtyDrivers), 0);
    }
    // On Linux /dev/null is character device 1:3, which matches no line, while a pty slave has
    // major 136 and falls under pty_slave.
    const PortProbe null = probePort("/dev/null", system);
    EXPECT_FALSE(null.opens);
    EXPECT_EQ(null.notSerial, "not a serial port (a character device of no serial driver)");
    EXPECT_EQ(null.openError, "not a serial port");
    EXPECT_TRUE(null.busy.holders.isEmpty());
    EXPECT_TRUE(probePort(pty.path(), system).opens);
    // Clears the table for the second pass; after that pass there is nothing left to remove, and
    // the result is ignored.
    QFile::remove(proc.root() + "/tty/drivers");
  }
}

TEST_F(PortProbeTest, DriverAndLatencyTimerComeFromSys) {
  // The kernel's tables go by the node's name; a pty's name stands in for an adapter's.
  const QString name = QFileInfo(pty.path()).fileName();
  // For a pty at /dev/pts/3 the name is just 3, and the entry is filed under it. The last number,
  // 16, has to come back as latencyTimerMs.
  ASSERT_TRUE(sys.addUsbTty(name, "ftdi_sio", "0403", "6001", 16));
  const PortProbe probe = probePort(pty.path(), system);
  EXPECT_EQ(probe.driver, "ftdi_sio");
  EXPECT_EQ(probe.latencyTimerMs, 16);
}

}  // namespace
}  // namespace varendal
