// A port's life as every kind of line has it, on fake serial lines with a running event loop.
#include "port_driver.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "fake_serial_lines.h"
#include "wait_for.h"

namespace varendal {
namespace {

const QString kPath = QStringLiteral("/dev/ttyDRV0");

class PortDriverTest : public ::testing::Test {
 protected:
  PortDriverTest() {
    driver.setLine(kPath, 38400);
    driver.setRetry(5, 5);
    QObject::connect(&driver, &PortDriver::stateChanged,
                     [this](PortState s) { states.push_back(s); });
    QObject::connect(&driver, &PortDriver::opened,
                     [this](bool afterLoss) { opens.push_back(afterLoss); });
    QObject::connect(&driver, &PortDriver::errorOccurred,
                     [this](const SerialStatus& f) { errors.push_back(f.error); });
  }

  FakeSerialLines lines;  // outlives the driver's port
  PortDriver driver{[this] { return lines.makePort(); }};
  std::vector<PortState> states;
  std::vector<bool> opens;
  std::vector<SerialError> errors;
};

TEST_F(PortDriverTest, AFailedOpenIsToldOncePerReasonAndTriedAgainUntilItOpensAtTheLinesSpeed) {
  EXPECT_FALSE(driver.open());
  ASSERT_TRUE(waitFor([&] { return lines.opens(kPath) == 0 && states.size() == 1; }));
  // Tried again quietly while the reason stays the same.
  const std::unique_ptr<SerialPort> other = lines.makePort();
  other->setDevicePath(kPath);
  lines.addDevice(kPath);
  ASSERT_TRUE(other->open().ok());
  ASSERT_TRUE(waitFor([&] { return errors.size() == 2; }));
  other->close();
  ASSERT_TRUE(waitFor([&] { return driver.state() == PortState::Open; }));
  EXPECT_EQ(errors, (std::vector<SerialError>{SerialError::NoSuchPort, SerialError::PortInUse}));
  EXPECT_EQ(states, (std::vector<PortState>{PortState::Waiting, PortState::Open}));
  EXPECT_EQ(opens, std::vector<bool>{false});
  EXPECT_EQ(driver.port()->settings(), QStringLiteral("38400,N,8,1"));
  EXPECT_EQ(driver.device(), kPath);
  EXPECT_TRUE(driver.error().ok());
  EXPECT_EQ(driver.reconnects(), 0u);
}

TEST_F(PortDriverTest, ALossToldByThePortOrSeenByAReaderIsOneLossAndTheReturnAReconnect) {
  lines.addDevice(kPath);
  ASSERT_TRUE(driver.open());
  FakeSerialPort* port = lines.openPort(kPath);
  {
    // A reader sees it first; the port's own word comes after and finds nothing.
    const QSignalBlocker quiet(port);
    lines.unplug(kPath);
  }
  driver.noticeLoss();
  driver.noticeLoss();
  EXPECT_EQ(driver.state(), PortState::Lost);
  EXPECT_FALSE(driver.isOpen());
  EXPECT_TRUE(driver.lookTimer().isActive());
  lines.addDevice(kPath);
  ASSERT_TRUE(waitFor([&] { return driver.state() == PortState::Open; }));
  EXPECT_EQ(states, (std::vector<PortState>{PortState::Open, PortState::Lost, PortState::Open}));
  EXPECT_EQ(opens, (std::vector<bool>{false, true}));
  EXPECT_EQ(driver.reconnects(), 1u);
  EXPECT_FALSE(driver.lookTimer().isActive());
  EXPECT_TRUE(errors.empty()) << "a device away is looked for quietly";

  // The port tells this one, from the event loop.
  lines.unplug(kPath);
  ASSERT_TRUE(waitFor([&] { return driver.state() == PortState::Lost; }));
  // Opened on purpose after a loss: a new start, not a reconnect.
  lines.addDevice(kPath);
  ASSERT_TRUE(driver.open());
  EXPECT_EQ(opens.back(), false);
  EXPECT_EQ(driver.reconnects(), 1u);
}

TEST_F(PortDriverTest, ClosedOnPurposeItNeitherTriesAgainNorLooks) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"waiting", [&] { EXPECT_FALSE(driver.open()); }},
      {"lost",
       [&] {
         lines.addDevice(kPath);
         ASSERT_TRUE(driver.open());
         lines.unplug(kPath);
         ASSERT_TRUE(waitFor([&] { return driver.state() == PortState::Lost; }));
       }},
  };
  for (const auto& [what, reach] : cases) {
    SCOPED_TRACE(what);
    reach();
    driver.close();
    EXPECT_EQ(driver.state(), PortState::Closed);
    lines.addDevice(kPath);
    // The marker: a driver trying as often, from later on, gets the device.
    PortDriver marker([this] { return lines.makePort(); });
    marker.setLine(kPath, 9600);
    marker.setRetry(5, 5);
    lines.unplug(kPath);
    EXPECT_FALSE(marker.open());
    lines.addDevice(kPath);
    ASSERT_TRUE(waitFor([&] { return marker.isOpen(); }));
    EXPECT_EQ(driver.state(), PortState::Closed);
    EXPECT_EQ(lines.openPort(kPath), marker.port());
    marker.close();
    lines.unplug(kPath);
  }
}

TEST(PortDriverBorrowed, EachLossGoesToTheOwnerAndItsLookDecidesTheReconnect) {
  FakeSerialPort port;
  PortDriver driver(port);
  driver.setRetry(0, 500);
  int lost = 0;
  QObject::connect(&driver, &PortDriver::stateChanged, [&](PortState s) {
    if (s == PortState::Lost) ++lost;
  });
  PortState answer = PortState::Lost;
  driver.setLook([&] { return answer; });
  ASSERT_TRUE(port.open().ok());
  driver.noteOpened();
  port.unplug();
  EXPECT_EQ(lost, 1);
  EXPECT_TRUE(port.isOpen()) << "the owner closes its own port";
  EXPECT_TRUE(driver.lookTimer().isActive());
  driver.lookForDevice();
  EXPECT_EQ(driver.state(), PortState::Lost);
  answer = PortState::Open;
  driver.lookForDevice();
  EXPECT_EQ(driver.state(), PortState::Open);
  EXPECT_EQ(driver.reconnects(), 1u);
  EXPECT_FALSE(driver.lookTimer().isActive());

  port.unplug();
  answer = PortState::Closed;
  driver.lookForDevice();
  EXPECT_FALSE(driver.lookTimer().isActive());
  EXPECT_EQ(driver.reconnects(), 1u);
}

}  // namespace
}  // namespace varendal
