#include "qt_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <gtest/gtest.h>

#include "command_frames.h"
#include "fake_proc.h"
#include "port_control.h"
#include "pty_pair.h"
#include "wait_for.h"

namespace varendal {
namespace {

// Bytes still in the driver's queue of this process's open descriptor on the device, so a
// test can tell that Qt's notifier has moved them into its own buffer; -1 when none is open.
int bytesInDriver(const QString& device) {
  const QDir descriptors(QStringLiteral("/proc/self/fd"));
  // The entries are links named after the descriptor numbers. QDir::System is needed because
  // device files are otherwise left out of the list.
  for (const QFileInfo& entry : descriptors.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
    // The master's descriptor does not match, since its link leads to the ptmx device and not to
    // the slave's path.
    if (entry.symLinkTarget() != device) continue;
    int count = 0;
    if (::ioctl(entry.fileName().toInt(), FIONREAD, &count) == 0) return count;
  }
  return -1;
}

// A pseudo-terminal pair: the test plays the device on the master side, the port opens the
// slave's path.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    int slave = -1;
    char name[256] = {};
    // On failure the path stays empty and ok() is false, which SetUp checks before a test goes on.
    if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0) return;
    ::close(slave);  // the port under test is to be the only one using the device
    m_path = QString::fromLocal8Bit(name);
  }
  ~PseudoTerminal() { closeMaster(); }
  // The destructor closes the descriptor, so a copy would close it a second time.
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return m_master >= 0; }
  int master() const { return m_master; }
  const QString& path() const { return m_path; }

  // Returns nothing because ASSERT_EQ needs a void function. A failure ends send() but not the
  // test that called it.
  void send(const ByteBlock& bytes) {
    ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Collects until at least count bytes are there, looking in steps of 10 ms. Whole chunks are
  // kept, so bytes beyond count are returned too and make a comparison fail. On a timeout the
  // failure is recorded and what came so far is returned.
  ByteBlock receive(std::size_t count) {
    ByteBlock got;
    EXPECT_TRUE(pollFor([&] {
      pollfd ready{m_master, POLLIN, 0};
      if (::poll(&ready, 1, 10) == 1 && (ready.revents & POLLIN)) {
        std::uint8_t chunk[256];
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0) got.insert(got.end(), chunk, chunk + n);
      }
      return got.size() >= count;
    })) << "received "
        << got.size() << " of " << count << " bytes";
    return got;
  }

  // On Linux, termios calls on the master act on the slave's line, so this is the speed that the
  // port set on its side.
  speed_t lineSpeed() const {
    termios line{};
    ::tcgetattr(m_master, &line);
    return ::cfgetospeed(&line);
  }

  // Hangs up the slave, as when an adapter is pulled out. The descriptor is reset to -1 so that
  // the destructor does not close it again.
  void closeMaster() {
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
  }

 private:
  int m_master = -1;
  QString m_path;
};

class QtSerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    // Selects the device without opening it, so that a test can still change the port beforehand.
    port.setDevicePath(pty.path());
  }
  void openPort() {
    const SerialStatus opened = port.open();
    ASSERT_TRUE(opened.ok()) << opened.message.toStdString();
  }

  // Declared before port and so destroyed after it: the port goes while its device is still there.
  PseudoTerminal pty;
  QtSerialPort port;
};

// Bytes that a cooked line would change: CR, LF, XON/XOFF, ^C, NUL, DEL, high bytes.
const ByteBlock kAwkwardBytes{0x0D, 0x0A, 0x11, 0x13, 0x03, 0x00, 0x7F, 0xFF, 0x80, 0xAA};

// Before any open, reads give nothing, a write fails with Other, and close() is harmless.
TEST(QtSerialPortState, ClosedPortAnswersQuietly) {
  QtSerialPort port;
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(port.settings(), "9600,N,8,1");
  EXPECT_EQ(port.devicePath(), "/dev/ttyS0");
  EXPECT_EQ(port.bytesWaiting(), 0);
  EXPECT_TRUE(port.readAll().empty());
  EXPECT_EQ(port.write({0xAA}).error, SerialError::Other);
  EXPECT_FALSE(port.isDeviceLost());
  port.close();
  EXPECT_FALSE(port.isOpen());
}

struct DeviceNameCase {
  const char* what;
  int number;
  const char* path;  // nullptr: select by number
  const char* device;
};

TEST(QtSerialPortState, PortNumbersAndPathsNameDevices) {
  // Number n stands for /dev/ttyS(n-1), so 4 gives ttyS3, unless the map has an entry for it, as
  // for 3. Zero and negative numbers name no device, and a bare name gets /dev/ in front.
  const DeviceNameCase cases[] = {
      {"first port", 1, nullptr, "/dev/ttyS0"},
      {"fourth port", 4, nullptr, "/dev/ttyS3"},
      {"mapped port", 3, nullptr, "/dev/ttyUSB0"},
      {"zero", 0, nullptr, ""},
      {"negative", -2, nullptr, ""},
      {"absolute path", 1, "/dev/ttyACM1", "/dev/ttyACM1"},
      {"bare name", 1, "ttyACM1", "/dev/ttyACM1"},
      {"empty path", 1, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QtSerialPort port({{3, "/dev/ttyUSB0"}});
    port.setCommPort(c.number);
    // Set after the number, so the path wins. An empty path is not the same as nullptr: it selects
    // nothing and does not fall back to port 1.
    if (c.path) port.setDevicePath(c.path);
    EXPECT_EQ(port.devicePath(), c.device);
  }
}

TEST(QtSerialPortState, DevicesThatAreNotThereAreMissing) {
  QTemporaryFile plainFile;
  ASSERT_TRUE(plainFile.open());
  // Number 32767 leads to /dev/ttyS32766. The last row is a file that exists but is no device, and
  // it has to be reported as missing just the same.
  const std::function<void(QtSerialPort&)> selections[] = {
      [](QtSerialPort& p) { p.setCommPort(0); },
      [](QtSerialPort& p) { p.setCommPort(-1); },
      [](QtSerialPort& p) { p.setCommPort(32767); },
      [](QtSerialPort& p) { p.setCommPort(7); },  // mapped to a missing device
      [](QtSerialPort& p) { p.setDevicePath("/dev/varendal-no-such-device"); },
      [](QtSerialPort& p) { p.setDevicePath(""); },
      [&](QtSerialPort& p) { p.setDevicePath(plainFile.fileName()); },
  };
  int row = 0;
  for (const auto& select : selections) {
    // The selections are functions and have nothing to print, so a failure is traced by its row,
    // counted from 0.
    SCOPED_TRACE(row++);
    QtSerialPort port({{7, "/dev/varendal-missing-7"}});
    select(port);
    const SerialStatus opened = port.open();
    EXPECT_EQ(opened.error, SerialError::NoSuchPort) << opened.message.toStdString();
    EXPECT_FALSE(opened.message.isEmpty());
    EXPECT_FALSE(port.isOpen());
  }
}

TEST_F(QtSerialPortTest, WritesCommandFrameOnTheLine) {
  openPort();
  const ByteBlock frame = buildCommandFrame(2, code::kSingleOutput);
  ASSERT_TRUE(port.write(frame).ok());
  ASSERT_TRUE(port.write(kAwkwardBytes).ok());

  ByteBlock expected = frame;
  expected.insert(expected.end(), kAwkwardBytes.begin(), kAwkwardBytes.end());
  // Equality shows that output is raw: if the line turned LF into CR LF, the single 0x0A would
  // arrive as two bytes.
  EXPECT_EQ(pty.receive(expected.size()), expected);
}

// More than the driver takes at once: what it cannot take yet is queued and sent by the event
// loop, and a later write keeps its place behind it.
TEST_F(QtSerialPortTest, WritesMoreThanTheDriverTakesInOrder) {
  openPort();
  ByteBlock first(256 * 1024);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = std::uint8_t(i * 7 + i / 251);
  const ByteBlock second = buildCommandFrame(2, code::kSingleOutput);
  ASSERT_TRUE(port.write(first).ok());
  ASSERT_TRUE(port.write(second).ok());

  ByteBlock expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  ByteBlock got;
  ASSERT_TRUE(waitFor([&] {
    pollfd ready{pty.master(), POLLIN, 0};
    while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN)) {
      std::uint8_t chunk[4096];
      const ssize_t n = ::read(pty.master(), chunk, sizeof chunk);
      if (n <= 0) break;
      got.insert(got.end(), chunk, chunk + n);
    }
    return got.size() >= expected.size();
  })) << "received "
      << got.size() << " of " << expected.size() << " bytes";
  EXPECT_EQ(got, expected);
}

TEST_F(QtSerialPortTest, SeesArrivingBytesWithoutEventLoop) {
  openPort();
  pty.send(kAwkwardBytes);
  const int size = static_cast<int>(kAwkwardBytes.size());
  ASSERT_TRUE(pollFor([&] { return port.bytesWaiting() >= size; }));
  EXPECT_EQ(port.bytesWaiting(), size);
  EXPECT_EQ(port.readAll(), kAwkwardBytes);
  EXPECT_EQ(port.bytesWaiting(), 0);
  EXPECT_TRUE(port.readAll().empty());
}

TEST_F(QtSerialPortTest, KeepsArrivalOrderWhenEventLoopReadsToo) {
  openPort();
  const ByteBlock first{1, 2, 3, 4, 5};
  const ByteBlock second{6, 7, 8};
  pty.send(first);
  ASSERT_TRUE(pollFor([&] { return port.bytesWaiting() == 5; }));
  // Qt's own notifier moves the first bytes into its buffer: the driver holds none of them.
  ASSERT_TRUE(waitFor([&] { return bytesInDriver(pty.path()) == 0; }));
  // The driver's queue is empty now, so these 5 can come from nowhere but Qt's buffer.
  ASSERT_EQ(port.bytesWaiting(), 5);
  pty.send(second);
  // The 5 old bytes and the 3 new ones can sit in different places, Qt's buffer and the driver.
  // The count has to add them up to 8, and readAll() has to give the older ones first.
  ASSERT_TRUE(pollFor([&] { return port.bytesWaiting() == 8; }));
  EXPECT_EQ(port.readAll(), (ByteBlock{1, 2, 3, 4, 5, 6, 7, 8}));
}

// A reader woken by readyRead takes only what Qt holds; a backlog that fills Qt's buffer must
// still come in by later notifications rather than wait in the driver.
TEST_F(QtSerialPortTest, BacklogBeyondQtsBufferArrivesByNotifications) {
  openPort();
  ByteBlock sent(3 * QtSerialPort::kReadBufferBytes + 100);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7);
  ByteBlock got;
  QObject::connect(&port, &SerialPort::readyRead, &port, [&] {
    const ByteBlock more = port.readArrived();
    got.insert(got.end(), more.begin(), more.end());
  });
  // More than the line holds: written as it drains, while the event loop runs.
  ::fcntl(pty.master(), F_SETFL, ::fcntl(pty.master(), F_GETFL) | O_NONBLOCK);
  std::size_t written = 0;
  EXPECT_TRUE(waitFor([&] {
    const ssize_t n = ::write(pty.master(), sent.data() + written, sent.size() - written);
    if (n > 0) written += static_cast<std::size_t>(n);
    return got.size() >= sent.size();
  })) << "read "
      << got.size() << " of " << sent.size() << " bytes";
  EXPECT_EQ(got, sent);
}

TEST_F(QtSerialPortTest, SecondOpenOfSameDeviceIsInUse) {
  openPort();
  QtSerialPort other;
  other.setDevicePath(pty.path());
  const SerialStatus refused = other.open();
  EXPECT_EQ(refused.error, SerialError::PortInUse) << refused.message.toStdString();
  EXPECT_FALSE(other.isOpen());

  // The refused port can try again as it is, once the first one has let go.
  port.close();
  const SerialStatus opened = other.open();
  EXPECT_TRUE(opened.ok()) << opened.message.toStdString();
}

// What TIOCEXCL and Qt's lock file by name miss: root, and another name of the device.
TEST_F(QtSerialPortTest, SameDeviceUnderAnotherNameIsInUse) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString link = dir.filePath("sensor");
  ASSERT_EQ(::symlink(pty.path().toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
  openPort();
  QtSerialPort other;
  other.setDevicePath(link);
  const SerialStatus refused = other.open();
  EXPECT_EQ(refused.error, SerialError::PortInUse) << refused.message.toStdString();
  EXPECT_FALSE(other.isOpen());

  // Closing lets go of the device, whichever name comes next.
  port.close();
  const SerialStatus opened = other.open();
  ASSERT_TRUE(opened.ok()) << opened.message.toStdString();
  // The roles are turned round: now the holder came in through the link, and the device's own name
  // is refused.
  EXPECT_EQ(port.open().error, SerialError::PortInUse);
}

TEST_F(QtSerialPortTest, ReopenedPortReadsOnlyBytesThatCameAfter) {
  openPort();
  port.close();
  pty.send({0xAA, 0xAA, 0x0F, 0x02});  // arrives while the port is closed
  openPort();
  const ByteBlock marker{0x5A, 0xA5, 0x3C};
  pty.send(marker);
  ByteBlock got;
  // Reading goes on until what came in ends with the marker. Stale bytes would stay in front of it
  // and fail the comparison below. The size is checked first because std::equal would otherwise
  // read past the start of a shorter block.
  ASSERT_TRUE(pollFor([&] {
    const ByteBlock more = port.readAll();
    got.insert(got.end(), more.begin(), more.end());
    return got.size() >= marker.size() && std::equal(marker.rbegin(), marker.rend(), got.rbegin());
  }));
  EXPECT_EQ(got, marker);
}

TEST_F(QtSerialPortTest, MappedNumberOpensItsDevice) {
  // The map sends number 3 to the pty; the byte that arrives below shows that this device was
  // opened and not ttyS2.
  QtSerialPort mapped({{3, pty.path()}});
  mapped.setCommPort(3);
  ASSERT_TRUE(mapped.open().ok());
  pty.send({0x42});
  EXPECT_TRUE(pollFor([&] { return mapped.bytesWaiting() == 1; }));
}

struct SpeedCase {
  const char* settings;
  speed_t speed;
};

const SpeedCase kSpeeds[] = {
    {"1200,N,8,1", B1200}, {"2400,N,8,1", B2400},   {"4800,N,8,1", B4800},
    {"9600,N,8,1", B9600}, {"19200,N,8,1", B19200}, {"38400,N,8,1", B38400},
};

TEST_F(QtSerialPortTest, SettingsReachTheOpenLine) {
  openPort();
  // The speed before any setting, matching the default text "9600,N,8,1".
  EXPECT_EQ(pty.lineSpeed(), B9600);
  for (const auto& c : kSpeeds) {
    SCOPED_TRACE(c.settings);
    ASSERT_TRUE(port.setSettings(c.settings).ok());
    EXPECT_EQ(port.settings(), c.settings);
    // Read back from the master, so it shows that the setting reached the line and not just the
    // port's own text.
    EXPECT_EQ(pty.lineSpeed(), c.speed);
  }
}

TEST_F(QtSerialPortTest, SettingsMadeWhileClosedApplyOnOpen) {
  // There is no line to set yet; the port has to keep the text and apply it when it opens.
  ASSERT_TRUE(port.setSettings("2400,N,8,1").ok());
  openPort();
  EXPECT_EQ(pty.lineSpeed(), B2400);
}

TEST_F(QtSerialPortTest, OtherSettingsTextsFailAndChangeNothing) {
  openPort();
  // Near misses are refused, not trimmed or corrected: a blank at either end, a small n, two stop
  // bits, or the bare rate without the rest.
  const char* texts[] = {"9600", "57600,N,8,1", "9600,n,8,1", "9600,N,8,2", " 9600,N,8,1",
                         "",     "9600,E,7,1",  "1200,N,8,1 "};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(port.setSettings(text).error, SerialError::Other);
    // A refused text must leave both the remembered settings and the running line as they were.
    EXPECT_EQ(port.settings(), "9600,N,8,1");
    EXPECT_EQ(pty.lineSpeed(), B9600);
  }
}

TEST_F(QtSerialPortTest, HungUpPeerIsSeenByPolling) {
  openPort();
  pty.closeMaster();
  ASSERT_TRUE(pollFor([&] {
    // Called for its effect, not its result: asking for bytes makes the port look at the device,
    // and that is how the hang-up is noticed while no event loop runs.
    port.bytesWaiting();
    return port.isDeviceLost();
  }));
  EXPECT_EQ(port.bytesWaiting(), 0);
  EXPECT_TRUE(port.readAll().empty());
  EXPECT_EQ(port.write({0xAA}).error, SerialError::Other);
  EXPECT_TRUE(port.isOpen());  // until the program closes it

  port.close();
  EXPECT_FALSE(port.isOpen());
  // Closing also clears the loss, so a port opened again does not start out as lost.
  EXPECT_FALSE(port.isDeviceLost());
}

TEST_F(QtSerialPortTest, HungUpPeerIsReportedFromEventLoop) {
  int reports = 0;
  // Connected before the port opens, so that no report can be missed.
  QObject::connect(&port, &SerialPort::deviceLost, [&] { ++reports; });
  openPort();
  pty.closeMaster();
  ASSERT_TRUE(waitFor([&] { return reports > 0; }));
  EXPECT_TRUE(port.isDeviceLost());
  // A second report would come from a queued call or from Qt's notifier on the dead
  // descriptor; a zero timer started now fires after both had their turn.
  bool passed = false;
  QTimer::singleShot(0, &port, [&] { passed = true; });
  ASSERT_TRUE(waitFor([&] { return passed; }));
  // The loss is reported once, however many ways there are to notice it; a listener may act on the
  // signal without guarding against repeats.
  EXPECT_EQ(reports, 1);
  port.close();
  EXPECT_FALSE(port.isDeviceLost());
}

TEST_F(QtSerialPortTest, DeviceWithoutRightsSaysWhy) {
  if (::geteuid() == 0) GTEST_SKIP() << "root has every right";
  // Mode 0 takes the rights from the owner too, while the owner may still change the mode, which
  // is what the advice below relies on.
  ASSERT_EQ(::chmod(pty.path().toLocal8Bit().constData(), 0), 0);
  const SerialStatus opened = port.open();
  EXPECT_EQ(opened.error, SerialError::Other);
  // This user owns the pty; the mode is what stands in the way.
  EXPECT_TRUE(opened.message.contains("sudo chmod u+rw")) << opened.message.toStdString();
}

// A sensor pinned by its /dev/serial/by-id name comes back as another node under that name.
TEST(QtSerialPortLink, ReconnectFollowsTheLinkToTheNewDevice) {
  PtyPair first;
  PtyPair second;  // made now, so that it cannot take the first one's number
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  ASSERT_NE(first.path(), second.path());
  QTemporaryDir byId;
  ASSERT_TRUE(byId.isValid());
  const QString link = byId.filePath("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
  ASSERT_EQ(::symlink(first.path().toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);

  // Number 3 is mapped to the link, not to the node behind it, so what the link leads to is
  // decided anew at each open.
  QtSerialPort port({{3, link}});
  PortControl control(port);
  control.openToggle("3");
  ASSERT_TRUE(port.isOpen()) << control.view().errorDetail.toStdString();
  ASSERT_TRUE(first.send({0x11}));
  ASSERT_TRUE(pollFor([&] { return port.bytesWaiting() == 1; }));
  // The byte came from the first pty, so the link was followed to it.
  EXPECT_EQ(port.readAll(), ByteBlock{0x11});

  first.closeMaster();  // unplugged
  ASSERT_TRUE(pollFor([&] {
    port.bytesWaiting();
    return port.isDeviceLost();
  }));
  control.onDeviceLost();
  // The freed pty number may go to another test's new pty at once, so the node that went
  // away is stood for by a path of nothing.
  const auto pointLink = [&](const QString& target) {
    const QString moving = byId.filePath("moving");
    return ::symlink(target.toLocal8Bit().constData(), moving.toLocal8Bit().constData()) == 0 &&
           ::rename(moving.toLocal8Bit().constData(), link.toLocal8Bit().constData()) == 0;
  };
  ASSERT_TRUE(pointLink(byId.filePath("ttyUSB0-gone")));
  EXPECT_FALSE(control.reconnect());  // the link names a node that went away

  // udev moves the link to the adapter's new node.
  ASSERT_TRUE(pointLink(second.path()));
  // The earlier failed attempt must not use up the chance: the same control succeeds once the link
  // leads to a device again.
  ASSERT_TRUE(control.reconnect()) << control.view().errorDetail.toStdString();
  EXPECT_EQ(control.view().errorText, QString::fromUtf8("串口已重连"));
  // The selection stays the link's name and does not turn into the node it leads to, or the next
  // reconnect would look for the old node.
  EXPECT_EQ(port.devicePath(), link);
  ASSERT_TRUE(second.send({0x22, 0x33}));
  ByteBlock got;
  // The two bytes may arrive in separate reads, so they are gathered until both are there.
  ASSERT_TRUE(pollFor([&] {
    const ByteBlock more = port.readAll();
    got.insert(got.end(), more.begin(), more.end());
    return got.size() >= 2;
  }));
  EXPECT_EQ(got, (ByteBlock{0x22, 0x33}));
}

TEST_F(QtSerialPortTest, BusyPortNamesWhoHoldsIt) {
  FakeProc proc;
  ASSERT_TRUE(proc.ok());
  // The device is really held by port in this process; the fake /proc puts it down to 812, so the
  // name in the message shows which /proc was read.
  ASSERT_TRUE(proc.addProcess(812, "ModemManager", {pty.path()}));
  openPort();
  HostSystem system;
  system.procRoot = proc.root();
  // Just this port gets the fake system, as it is the one that has to explain a refusal. The empty
  // braces are its number map.
  QtSerialPort other({}, system);
  other.setDevicePath(pty.path());
  const SerialStatus refused = other.open();
  EXPECT_EQ(refused.error, SerialError::PortInUse);
  EXPECT_TRUE(refused.message.contains("Held by ModemManager (pid 812)"))
      << refused.message.toStdString();
  EXPECT_TRUE(refused.message.contains(R"(ENV{ID_MM_DEVICE_IGNORE}="1")"))
      << refused.message.toStdString();
}

TEST(QtSerialPortCause, VanishedUsbAdapterNamesBrlttyWhenItRuns) {
  FakeProc proc;
  ASSERT_TRUE(proc.ok());
  ASSERT_TRUE(proc.addProcess(77, "brltty"));
  QTemporaryDir dev;
  HostSystem system;
  system.procRoot = proc.root();
  QtSerialPort port({}, system);
  // Nothing was put into the directory, so the node is missing, and the name ttyUSB0 alone marks
  // it as a USB adapter.
  port.setDevicePath(dev.filePath("ttyUSB0"));
  const SerialStatus opened = port.open();
  EXPECT_EQ(opened.error, SerialError::NoSuchPort);
  EXPECT_TRUE(opened.message.contains("brltty (pid 77) is running"))
      << opened.message.toStdString();
  EXPECT_TRUE(opened.message.contains("sudo apt remove brltty")) << opened.message.toStdString();
}

}  // namespace
}  // namespace varendal
