/*
 * Looks up a serial device's driver, USB ids and latency timer in a made-up sysfs tree, so no
 * adapter has to be plugged in. The tests build a FakeSys, fill it with the ttys they want and
 * pass sys.root() to the lookups. What the tree lacks comes back as an empty string or an empty
 * optional.
 */
#include "tty_sysfs.h"

#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "fake_sys.h"

namespace varendal {
namespace {

TEST(TtySysfs, UsbAdapterShowsItsDriverNumbersAndLatencyTimer) {
  FakeSys sys;
  ASSERT_TRUE(sys.ok());
  ASSERT_TRUE(sys.addUsbTty("ttyUSB0", "ftdi_sio", "0403", "6001", 16));
  EXPECT_EQ(ttyDriver("/dev/ttyUSB0", sys.root()), "ftdi_sio");
  const auto ids = usbIds("/dev/ttyUSB0", sys.root());
  // Stops the test here, because the next lines dereference ids.
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(ids->vendor, "0403");
  EXPECT_EQ(ids->product, "6001");
  EXPECT_EQ(latencyTimerMs("/dev/ttyUSB0", sys.root()), 16);
}

TEST(TtySysfs, BoardPortHasADriverButNoUsbNumbers) {
  FakeSys sys;
  ASSERT_TRUE(sys.addBoardTty("ttyS0", "serial8250"));
  EXPECT_EQ(ttyDriver("/dev/ttyS0", sys.root()), "serial8250");
  EXPECT_FALSE(usbIds("/dev/ttyS0", sys.root()).has_value());
  EXPECT_FALSE(latencyTimerMs("/dev/ttyS0", sys.root()).has_value());
}

TEST(TtySysfs, LinkIsLookedUpByTheNodeItNames) {
  FakeSys sys;
  ASSERT_TRUE(sys.addUsbTty("ttyUSB0", "ftdi_sio", "0403", "6001"));
  QTemporaryDir dev;
  // The node is a plain file in a temporary directory: only its name, ttyUSB0, ties it to the fake
  // tree.
  const QString node = dev.filePath("ttyUSB0");
  QFile file(node);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const QString link = dev.filePath("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
  ASSERT_EQ(::symlink(node.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
  EXPECT_EQ(ttyDriver(link, sys.root()), "ftdi_sio");
  // A missing result becomes a default UsbIds, so an empty optional is never dereferenced.
  EXPECT_EQ(usbIds(link, sys.root()).value_or(UsbIds{}).vendor, "0403");
}

TEST(TtySysfs, DeviceTheKernelDoesNotListHasNothing) {
  FakeSys sys;
  EXPECT_TRUE(ttyDriver("/dev/pts/3", sys.root()).isEmpty());
  EXPECT_FALSE(usbIds("/dev/pts/3", sys.root()).has_value());
  EXPECT_FALSE(latencyTimerMs("", sys.root()).has_value());
}

}  // namespace
}  // namespace varendal
