/*
 * Checks how a failed open becomes a SerialStatus, in two stages. The plain tests hand openFailure
 * a Qt error, its message and optional permission facts, and look at the error and text that come
 * back. The fixture tests pass a ready-made failure through withCause, which may add to the text
 * who holds the device or why it vanished. The fixture points a HostSystem at a fake /proc and
 * /sys, so a test decides which processes and adapters exist by filling them before it calls
 * busy() or missing().
 */
#include "open_failure.h"

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "fake_proc.h"
#include "fake_sys.h"

namespace varendal {
namespace {

// What the system tells of a device in the dialout group that this user is not in.
PermissionFacts dialoutFacts(const QString& path) {
  PermissionFacts facts;
  facts.devicePath = path;
  facts.node = {0, 20, S_IFCHR | 0660};
  facts.ownerName = "root";
  facts.groupName = "dialout";
  facts.userName = "alice";
  // This user falls in the class of the others, whose bits in mode 0660 are 0, so the mode gives
  // neither reading nor writing.
  facts.access = {false, AccessClass::Others};
  return facts;
}

// One row of the mapping. The refused flag stands apart from qtError because Qt gives
// PermissionError both for a taken device and for a missing right.
struct OpenFailureCase {
  QSerialPort::SerialPortError qtError;
  const char* qtMessage;
  bool refused;
  SerialError expected;
};

TEST(OpenFailure, MapsQtErrorsToPortErrors) {
  // The three PermissionError rows show the choice: without permission facts the result is
  // PortInUse for either message, with facts it is Other.
  const OpenFailureCase cases[] = {
      {QSerialPort::DeviceNotFoundError, "No such file or directory", false,
       SerialError::NoSuchPort},
      {QSerialPort::ResourceError, "Input/output error", false, SerialError::NoSuchPort},
      {QSerialPort::PermissionError, "Permission error while locking the device", false,
       SerialError::PortInUse},
      {QSerialPort::PermissionError, "Device or resource busy", false, SerialError::PortInUse},
      {QSerialPort::PermissionError, "Permission denied", true, SerialError::Other},
      {QSerialPort::UnsupportedOperationError, "Inappropriate ioctl for device", false,
       SerialError::Other},
      {QSerialPort::UnknownError, "No such device or address", false, SerialError::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qtMessage);
    // Stays empty unless the row is a refusal, and an empty value is what tells openFailure that
    // the mode did not stand in the way.
    std::optional<PermissionFacts> refused;
    if (c.refused) refused = dialoutFacts("/dev/ttyS4");
    const SerialStatus status = openFailure(c.qtError, c.qtMessage, "/dev/ttyS4", refused);
    EXPECT_EQ(status.error, c.expected);
    EXPECT_TRUE(status.message.startsWith("/dev/ttyS4: ")) << status.message.toStdString();
  }
}

// The whole text is compared, so each fact has to land in its place: mode 0660 on a character
// device prints as crw-rw----, and the group and user fill the usermod command.
TEST(OpenFailure, MissingRightNamesTheDevicesGroupAndTheCommand) {
  const SerialStatus status = openFailure(QSerialPort::PermissionError, "Permission denied",
                                          "/dev/ttyUSB0", dialoutFacts("/dev/ttyUSB0"));
  EXPECT_EQ(status.error, SerialError::Other);
  EXPECT_EQ(status.message,
            "/dev/ttyUSB0: permission denied: the device belongs to the group 'dialout' "
            "(crw-rw----), which this user (alice) is not in: sudo usermod -aG dialout alice, "
            "then log out and in again");
}

// A device file, a /proc and a /sys that a test fills.
class OpenFailureCause : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(proc.ok());
    ASSERT_TRUE(sys.ok());
    ASSERT_TRUE(dev.isValid());
    device = dev.filePath("ttyUSB0");
    // Opening for writing creates the file. It is closed when SetUp ends but stays on disk until
    // dev is destroyed.
    QFile file(device);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    system.procRoot = proc.root();
    system.sysRoot = sys.root();
  }
  // Words the failure as openFailure does, path first, so a test can see whether withCause
  // extended the text or left it alone.
  SerialStatus busy() {
    return withCause(
        SerialStatus::failure(SerialError::PortInUse, device + ": Device or resource busy"), device,
        system);
  }
  // Takes a path because device itself exists on disk; a vanished adapter needs another name.
  SerialStatus missing(const QString& path) {
    return withCause(
        SerialStatus::failure(SerialError::NoSuchPort, path + ": No such file or directory"), path,
        system);
  }

  FakeProc proc;
  FakeSys sys;
  QTemporaryDir dev;
  QString device;
  HostSystem system;
};

TEST_F(OpenFailureCause, ModemManagerHoldingTheAdapterIsNamedWithItsIgnoreRule) {
  // The entry goes by ttyUSB0, the last part of device, and its numbers 0403 and 6001 have to come
  // back in the rule below.
  ASSERT_TRUE(sys.addUsbTty("ttyUSB0", "ftdi_sio", "0403", "6001"));
  ASSERT_TRUE(proc.addProcess(812, "ModemManager", {device}));
  const SerialStatus status = busy();
  EXPECT_EQ(status.error, SerialError::PortInUse);
  const std::string message = status.message.toStdString();
  EXPECT_TRUE(status.message.startsWith(device + ": Device or resource busy. Held by "
                                                 "ModemManager (pid 812): "))
      << message;
  EXPECT_TRUE(status.message.contains(
      R"(SUBSYSTEM=="tty", ATTRS{idVendor}=="0403", ATTRS{idProduct}=="6001", )"
      R"(ENV{ID_MM_DEVICE_IGNORE}="1")"))
      << message;
}

TEST_F(OpenFailureCause, BrlttyHoldingTheAdapterIsToldToGo) {
  ASSERT_TRUE(proc.addProcess(77, "brltty", {device}));
  // A second holder without advice of its own is added after "; " with just its name and pid,
  // behind the advice on brltty.
  ASSERT_TRUE(proc.addProcess(4243, "minicom", {device}));
  const QString message = busy().message;
  EXPECT_TRUE(message.contains("Held by brltty (pid 77): ")) << message.toStdString();
  EXPECT_TRUE(message.contains("sudo apt remove brltty")) << message.toStdString();
  EXPECT_TRUE(message.endsWith("; minicom (pid 4243)")) << message.toStdString();
}

TEST_F(OpenFailureCause, HiddenHolderWithModemManagerRunningNamesItAsLikely) {
  ASSERT_TRUE(proc.addProcess(812, "ModemManager", {}, false));
  const QString message = busy().message;
  // Nothing ties process 812 to the device here, so the wording is "may hold it" and not "Held
  // by".
  EXPECT_TRUE(message.contains("ModemManager (pid 812) is running and may hold it"))
      << message.toStdString();
  // Without the adapter's numbers the rule says where they go.
  EXPECT_TRUE(message.contains(R"(ATTRS{idVendor}=="<vendor>")")) << message.toStdString();
}

TEST_F(OpenFailureCause, BusyWithNothingToTellStaysAsItIs) {
  // This process holds some other file and is not one that the messages warn of, so nothing is
  // added.
  ASSERT_TRUE(proc.addProcess(1, "init", {"/dev/console"}));
  EXPECT_EQ(busy().message, device + ": Device or resource busy");
}

TEST_F(OpenFailureCause, VanishedUsbAdapterWithBrlttyRunningNamesBrltty) {
  ASSERT_TRUE(proc.addProcess(77, "brltty", {}, false));
  const QString gone = dev.filePath("ttyUSB1");
  // One path looks like a USB node and the other like a by-id link of a USB adapter; both kinds of
  // name have to bring up brltty.
  const QStringList usbNames{gone, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0"};
  for (const QString& path : usbNames) {
    SCOPED_TRACE(path.toStdString());
    const SerialStatus status = missing(path);
    EXPECT_EQ(status.error, SerialError::NoSuchPort);
    EXPECT_TRUE(status.message.startsWith(path + ": No such file or directory. brltty (pid 77) "
                                                 "is running"))
        << status.message.toStdString();
    EXPECT_TRUE(status.message.contains("sudo apt remove brltty"));
  }
  // brltty still runs, but ttyS3 is no name of a USB adapter, so the message is left alone.
  EXPECT_EQ(missing("/dev/ttyS3").message, "/dev/ttyS3: No such file or directory");
}

TEST_F(OpenFailureCause, VanishedAdapterWithoutBrlttyStaysAsItIs) {
  // ModemManager is named for a busy device, not for a missing one, so its presence changes
  // nothing here.
  ASSERT_TRUE(proc.addProcess(812, "ModemManager"));
  const QString gone = dev.filePath("ttyUSB1");
  EXPECT_EQ(missing(gone).message, gone + ": No such file or directory");
}

TEST_F(OpenFailureCause, OtherFailuresStayAsTheyAre) {
  // brltty even holds the device, yet the error is Other, and that alone keeps withCause from
  // adding a cause.
  ASSERT_TRUE(proc.addProcess(77, "brltty", {device}));
  const SerialStatus other = SerialStatus::failure(SerialError::Other, "permission denied");
  EXPECT_EQ(withCause(other, device, system).message, "permission denied");
}

}  // namespace
}  // namespace varendal
