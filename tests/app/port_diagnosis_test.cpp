/*
 * Checks the text report on serial ports at three levels: which devices a port argument selects,
 * how a filled PortProbe becomes lines of text, and what a whole run prints and returns for a real
 * device node. The text tests start from a probe filled by hand, mostly the refused adapter below,
 * and change just the fields their case is about, so they need no serial hardware. Labels and
 * their padding are compared literally, so a change in the report's wording or line order shows up
 * here.
 */
#include "port_diagnosis.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace varendal {
namespace {

// One row of the selection table. The port is the argument as typed, and an empty one asks for the
// known devices. In the expected targets the number 0 goes with a device that has no port number.
struct TargetCase {
  const char* what;
  const char* port;
  QStringList systemPorts;
  QMap<int, QString> portMap;
  QList<DiagnosisTarget> expected;
};

const QString kById = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");

TEST(PortDiagnosis, PortArgumentNamesTheDeviceAnOpenWouldUse) {
  // An unmapped number n means /dev/ttyS(n-1), so 2 gives ttyS1, and the listing goes the other
  // way, turning ttyS0 into port 1. ttyUSB0 is both listed and mapped to 3, and must come out
  // once, under its map number.
  const TargetCase cases[] = {
      {"a mapped number", "3", {}, {{3, kById}}, {{3, kById}}},
      {"an unmapped number", "2", {}, {{3, kById}}, {{2, "/dev/ttyS1"}}},
      {"a path", "/dev/pts/4", {"/dev/ttyS0"}, {}, {{0, "/dev/pts/4"}}},
      {"a bare name", "ttyUSB0", {}, {}, {{0, "/dev/ttyUSB0"}}},
      {"no port: the listed ones and the map's, each once",
       "",
       {"/dev/ttyS0", "/dev/ttyUSB0"},
       {{3, "/dev/ttyUSB0"}, {4, "/dev/pts/9"}},
       {{1, "/dev/ttyS0"}, {3, "/dev/ttyUSB0"}, {4, "/dev/pts/9"}}},
      {"no port, a device only the system lists", "", {"/dev/ttyACM0"}, {}, {{0, "/dev/ttyACM0"}}},
      {"no port and none listed", "", {}, {}, {}},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(diagnosisTargets(c.port, c.portMap, c.systemPorts), c.expected);
  }
}

// What a look found on an adapter that this user may not open and ModemManager holds.
PortProbe refusedAdapter() {
  // The fields left at their defaults count too: with no by-path link, no low latency answer and
  // no successful open, the block test expects "none", "unknown" and "no".
  PortProbe probe;
  probe.path = kById;
  probe.node = "/dev/ttyUSB0";
  probe.byId = {kById};
  probe.driver = "ftdi_sio";
  PermissionFacts facts;
  facts.devicePath = kById;
  // S_IFCHR gives the leading c and 0660 the rw-rw----, which together make the crw-rw---- in the
  // owner line. The last digit 0 leaves nothing to others, the class this user falls in.
  facts.node = {0, 20, S_IFCHR | 0660};
  facts.ownerName = "root";
  facts.groupName = "dialout";
  facts.userName = "alice";
  facts.access = {false, AccessClass::Others};
  probe.permission = facts;
  probe.latencyTimerMs = 16;
  probe.busy.holders = {{812, "ModemManager"}};
  probe.busy.usb = UsbIds{"0403", "6001"};
  probe.openError = "Permission denied";
  return probe;
}

TEST(PortDiagnosis, BlockTellsEveryFactOnItsOwnLine) {
  const QString text = diagnosisText({3, kById}, refusedAdapter(), false);
  const QStringList lines = text.split(u'\n');
  // A fatal check, because the lines are indexed up to 10 below. It asks for at least 11 since the
  // report's last newline adds an empty piece to the split.
  ASSERT_GE(lines.size(), 11) << text.toStdString();
  EXPECT_EQ(lines[0], kById + " (port 3)");
  EXPECT_EQ(lines[1], "  device:        /dev/ttyUSB0");
  EXPECT_EQ(lines[2], "  by-id:         " + kById);
  EXPECT_EQ(lines[3], "  by-path:       none");
  EXPECT_EQ(lines[4], "  driver:        ftdi_sio");
  EXPECT_EQ(lines[5], "  owner:         root, group dialout, mode crw-rw----");
  EXPECT_TRUE(
      lines[6].startsWith("  this user:     no: the device belongs to the group "
                          "'dialout'"))
      << lines[6].toStdString();
  EXPECT_TRUE(lines[6].contains("sudo usermod -aG dialout alice")) << lines[6].toStdString();
  EXPECT_EQ(lines[7], "  low latency:   unknown (the device could not be opened)");
  EXPECT_TRUE(lines[8].startsWith("  latency timer: 16 ms")) << lines[8].toStdString();
  EXPECT_TRUE(lines[9].startsWith("  held by:       ModemManager (pid 812): "))
      << lines[9].toStdString();
  // The vendor number from the probe's USB ids has to reach the udev rule in the advice, still on
  // the same line as the holder.
  EXPECT_TRUE(lines[9].contains(R"(ATTRS{idVendor}=="0403")")) << lines[9].toStdString();
  EXPECT_EQ(lines[10], "  opens:         no: Permission denied");
}

struct HeldCase {
  const char* what;
  bool opens;
  bool superuser;
  QList<ProcessEntry> suspects;
  const char* heldBy;  // the start of the line's value
};

TEST(PortDiagnosis, HeldByNamesWhatCanBeSeen) {
  // An empty list means less to an ordinary user, who cannot look into other users' processes, so
  // just root gets the plain "none". A process that is merely running is named once the open has
  // failed; while the port opens it is not.
  const HeldCase cases[] = {
      {"nobody, seen by root", true, true, {}, "none"},
      {"nobody seen by a user", true, false, {}, "none that this user may see"},
      {"a running taker while the port opens",
       true,
       false,
       {{77, "brltty"}},
       "none that this user may see"},
      {"a running taker while the port is busy",
       false,
       false,
       {{77, "brltty"}},
       "brltty (pid 77) is running and may hold it: "},
  };
  for (const HeldCase& c : cases) {
    SCOPED_TRACE(c.what);
    PortProbe probe = refusedAdapter();
    // The base probe has ModemManager as a known holder; it must go before the cases without one
    // can be told.
    probe.busy.holders.clear();
    probe.busy.suspects = c.suspects;
    probe.opens = c.opens;
    const QString text = diagnosisText({0, kById}, probe, c.superuser);
    EXPECT_TRUE(text.contains(QStringLiteral("  held by:       ") + c.heldBy))
        << text.toStdString();
  }
}

TEST(PortDiagnosis, LowLatencyIsToldAsTheDriverAnswered) {
  const std::pair<LowLatency, const char*> cases[] = {
      {LowLatency::NotOffered, "not offered by the driver"},
      {LowLatency::Off, "offered by the driver, off now"},
      {LowLatency::On, "on"},
  };
  for (const auto& [lowLatency, said] : cases) {
    SCOPED_TRACE(said);
    PortProbe probe = refusedAdapter();
    probe.lowLatency = lowLatency;
    EXPECT_TRUE(diagnosisText({0, kById}, probe, true)
                    .contains(QStringLiteral("  low latency:   ") + said));
  }
}

TEST(PortDiagnosis, MissingAdapterTellsBrlttyAndDoesNotOpen) {
  PortProbe probe;
  probe.path = "/dev/ttyUSB0";
  probe.missing = "No such file or directory";
  // The same reason stands in both fields, and the report gives it once: the device line carries
  // it and the opens line ends after "no".
  probe.openError = probe.missing;
  probe.brltty = ProcessEntry{77, "brltty"};
  const QString text = diagnosisText({0, "/dev/ttyUSB0"}, probe, true);
  EXPECT_TRUE(
      text.startsWith("/dev/ttyUSB0\n  device:        missing: No such file or "
                      "directory\n  brltty:        brltty (pid 77) is running"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("sudo apt remove brltty"));
  EXPECT_TRUE(text.endsWith("  opens:         no\n")) << text.toStdString();
}

TEST(PortDiagnosis, DeviceThatIsNoTerminalIsNoSerialPort) {
  AppOptions options;
  options.diagnose = true;
  options.diagnosePort = QStringLiteral("/dev/null");
  // The report goes to standard output, so the capture must begin before the run and end before
  // the text is compared. /dev/null exists and is a character device but no terminal, which
  // separates this case from a missing device.
  testing::internal::CaptureStdout();
  const int status = runPortDiagnosis(options);
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(text,
            "/dev/null\n"
            "  device:        not a serial port (a character device of no serial driver)\n"
            "  opens:         no\n");
}

}  // namespace
}  // namespace varendal
