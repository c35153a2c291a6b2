/*
 * Checks how a device path is turned into the name of a link that leads to it, with a temporary
 * directory in place of the system's own. The links are followed and compared by the device they
 * reach, not by their text, and a device without a link keeps the path it was asked by.
 */
#include "device_names.h"

#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "pty_pair.h"

namespace varendal {
namespace {

bool makeLink(const QString& target, const QString& link) {
  return ::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()) == 0;
}

// A directory standing in for /dev/serial/by-id, its links pointing at two ptys.
class DeviceNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(adapter.ok());
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(byId.isValid());
    adapterLink = byId.filePath("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    ASSERT_TRUE(makeLink(adapter.path(), adapterLink));
    ASSERT_TRUE(makeLink(other.path(), byId.filePath("usb-Prolific_PL2303-if00-port0")));
    // A symlink may be made to a target that does not exist; this one resolves to no device.
    ASSERT_TRUE(makeLink("/dev/varendal-gone", byId.filePath("usb-gone-if00-port0")));
  }

  PtyPair adapter;
  PtyPair other;
  QTemporaryDir byId;
  QString adapterLink;
};

TEST_F(DeviceNamesTest, LinksThatResolveToTheDeviceAreItsNames) {
  EXPECT_EQ(deviceLinks(adapter.path(), byId.path()), QStringList{adapterLink});
  EXPECT_EQ(deviceLinks(adapterLink, byId.path()), QStringList{adapterLink});
  // The dangling link's text equals the path asked for, but it reaches no device and so is not a
  // name.
  EXPECT_TRUE(deviceLinks("/dev/varendal-gone", byId.path()).isEmpty());
  EXPECT_TRUE(deviceLinks(adapter.path(), byId.filePath("missing")).isEmpty());
}

TEST_F(DeviceNamesTest, DeviceGoesByItsByIdNameWhereOneExists) {
  EXPECT_EQ(byIdName(adapter.path(), byId.path()), adapterLink);
  EXPECT_EQ(byIdName(adapterLink, byId.path()), adapterLink);
  PtyPair plain;
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(byIdName(plain.path(), byId.path()), plain.path());
  EXPECT_EQ(byIdName("/dev/varendal-gone", byId.path()), "/dev/varendal-gone");
}

TEST_F(DeviceNamesTest, SecondLinkToOneDeviceGivesTheFirstByName) {
  const QString earlier = byId.filePath("usb-Aaa_adapter-if00-port0");
  ASSERT_TRUE(makeLink(adapter.path(), earlier));
  // Made later, yet listed first: the order is by name, and usb-Aaa sorts before usb-FTDI.
  EXPECT_EQ(deviceLinks(adapter.path(), byId.path()), (QStringList{earlier, adapterLink}));
  EXPECT_EQ(byIdName(adapter.path(), byId.path()), earlier);
}

}  // namespace
}  // namespace varendal
