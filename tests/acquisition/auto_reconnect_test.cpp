/*
 * Tests the reconnect watch through a whole session on a fake port and a fake clock. Each test
 * unplugs the port and calls poll() by hand, so no test waits for real time; what the port
 * recorded as written and opened shows what the watch did.
 */
#include "auto_reconnect.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "fake_clock.h"
#include "fake_serial_port.h"
#include "session.h"

namespace varendal {
namespace {

class AutoReconnectTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running on a port that never opened.
  void SetUp() override {
    m_session.portControl().openToggle(QStringLiteral("1"));
    ASSERT_TRUE(m_port.isOpen());
  }

  // The device vanishes; the port tells the session, which starts watching.
  void unplug() { m_port.unplug(); }

  QTemporaryDir m_dir;
  FakeSerialPort m_port;
  FakeClock m_clock;
  // Declared after the port, the folder and the clock it is built from, so it is also destroyed
  // before them.
  Session m_session{m_port, m_dir.path(), m_clock};
  AutoReconnect& m_reconnect = m_session.autoReconnect();
};

TEST_F(AutoReconnectTest, ReopensWhenTheDeviceComesBackAndResumesTheStream) {
  m_session.commandPanel().sendCommand(code::kContinuousOutput, true);
  unplug();
  EXPECT_EQ(m_session.portControl().view().errorText, QStringLiteral("串口已断开"));

  // The device is still away: the attempt fails, the watch goes on and the text about the loss
  // stays.
  m_port.openFailure = SerialStatus::failure(SerialError::NoSuchPort);
  EXPECT_FALSE(m_reconnect.poll());
  EXPECT_TRUE(m_reconnect.waiting());
  EXPECT_EQ(m_session.portControl().view().errorText, QStringLiteral("串口已断开"));

  m_port.openFailure = {};
  // Emptied so that the count below covers only what the reconnect itself sends.
  m_port.written.clear();
  EXPECT_TRUE(m_reconnect.poll());
  EXPECT_TRUE(m_port.isOpen());
  const PortControlView& view = m_session.portControl().view();
  EXPECT_EQ(view.errorText, QStringLiteral("串口已重连"));
  // The button offers to close, which shows that the window takes the port as open again.
  EXPECT_EQ(view.caption, QStringLiteral("关闭串口"));
  EXPECT_EQ(view.indicator, colour::kRed);
  ASSERT_EQ(m_port.written.size(), 1u);
  EXPECT_EQ(m_port.written[0], buildCommandFrame(2, code::kContinuousOutput));
  EXPECT_FALSE(m_reconnect.waiting());
}

TEST_F(AutoReconnectTest, WithoutAStreamOnlyReopens) {
  m_session.commandPanel().sendCommand(code::kContinuousOutput, true);
  // Single output after continuous output means there is no stream left to resume, so the reopened
  // port must get no command.
  m_session.commandPanel().sendCommand(code::kSingleOutput, true);
  unplug();
  m_port.written.clear();
  EXPECT_TRUE(m_reconnect.poll());
  EXPECT_TRUE(m_port.written.empty());
}

TEST_F(AutoReconnectTest, TurnedOffOrTakenOverByHandItLeavesThePortAlone) {
  m_reconnect.setEnabled(false);
  unplug();
  EXPECT_FALSE(m_reconnect.poll());
  EXPECT_FALSE(m_port.isOpen());

  m_reconnect.setEnabled(true);
  unplug();
  m_session.portControl().openToggle(QStringLiteral("1"));  // the operator opens it
  // Taken after the operator's own open, so that an equal count proves poll() did not even try.
  const int opens = m_port.openCalls;
  EXPECT_FALSE(m_reconnect.poll());
  EXPECT_EQ(m_port.openCalls, opens);
  EXPECT_FALSE(m_reconnect.waiting());
}

}  // namespace
}  // namespace varendal
