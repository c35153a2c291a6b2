/*
 * Checks which bytes a command panel writes to the serial port and when it sets the receive cycle
 * polling. Panel and cycle are built on the same address variable: a frame read by the cycle
 * changes it, a text entered in the panel changes it too, and the next command carries the result.
 * The fake port records each command as one block, so whole frames are compared.
 */
#include "command_panel.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "fake_clock.h"
#include "fake_serial_port.h"
#include "frames.h"
#include "receive_cycle.h"

namespace varendal {
namespace {

class CommandPanelTest : public ::testing::Test {
 protected:
  QTemporaryDir m_dir;
  FakeSerialPort m_port;
  FakeClock m_clock;
  ClockTexts m_texts;
  std::uint8_t m_address = 2;
  AngleLog m_log{m_dir.path(), m_texts};
  ReceiveCycle m_cycle{m_port, m_log, m_texts, m_address, m_clock};
  CommandPanel m_panel{m_port, m_cycle, m_address};
};

TEST_F(CommandPanelTest, ClosedPortSendsNothingAndStartsNoPolling) {
  EXPECT_FALSE(m_panel.sendCommand(code::kSingleOutput, true));
  EXPECT_TRUE(m_port.written.empty());
  EXPECT_FALSE(m_cycle.isPolling());
}

TEST_F(CommandPanelTest, OutputCommandsStartPollingOthersDoNot) {
  ASSERT_TRUE(m_port.open().ok());
  for (const std::uint8_t code : kCommandCodes) {
    for (const bool startsPolling : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(code) << (startsPolling ? " polls" : ""));
      // A cycle of its own for each pass, because polling started by one command would still be on
      // for the next.
      ReceiveCycle cycle{m_port, m_log, m_texts, m_address, m_clock};
      CommandPanel panel{m_port, cycle, m_address};
      m_port.written.clear();
      EXPECT_TRUE(panel.sendCommand(code, startsPolling));
      ASSERT_EQ(m_port.written.size(), 1u);
      EXPECT_EQ(m_port.written[0], buildCommandFrame(2, code));
      EXPECT_EQ(cycle.isPolling(), startsPolling);
    }
  }
}

TEST_F(CommandPanelTest, AddressAdoptedFromAFrameReachesTheNextCommand) {
  ASSERT_TRUE(m_log.createLog().ok);
  ASSERT_TRUE(m_port.open().ok());
  m_port.receive(measurementFrame(5, 0, 0));
  m_cycle.tick();
  m_cycle.tick();
  m_panel.sendCommand(code::kContinuousOutput, true);
  ASSERT_EQ(m_port.written.size(), 1u);
  // The fourth byte is the adopted 05. A0 is the XOR of the five bytes before it: the two AA
  // cancel, and 04 ^ 05 ^ A1 = A0.
  EXPECT_EQ(m_port.written[0], (ByteBlock{0xAA, 0xAA, 0x04, 0x05, 0xA1, 0xA0, 0x00}));
}

TEST_F(CommandPanelTest, AddressButton) {
  struct Case {
    const char* text;
    bool sent;
    std::uint8_t addressAfter;
  };
  // The rows run in order on one address: the 7 of the first row must survive the two refused
  // texts, and 6.5 ends as 6.
  const Case cases[] = {{"7", true, 7}, {"300", false, 7}, {"abc", false, 7}, {" 6.5 ", true, 6}};
  ASSERT_TRUE(m_port.open().ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    m_port.written.clear();
    EXPECT_EQ(m_panel.assignAddress(QString::fromLatin1(c.text)), c.sent);
    EXPECT_EQ(m_address, c.addressAfter);
    EXPECT_EQ(m_port.written.size(), c.sent ? 1u : 0u);
  }
  m_panel.assignAddress(QStringLiteral("7"));
  EXPECT_EQ(m_port.written.back(), (ByteBlock{0xAA, 0xAA, 0x05, 0x07, 0xFF, 0x07, 0xFA, 0x00}));
}

TEST_F(CommandPanelTest, AddressStandsEvenWhenThePortIsClosed) {
  // The result tells whether the command went out, not whether the address was taken.
  EXPECT_FALSE(m_panel.assignAddress(QStringLiteral("9")));
  EXPECT_EQ(m_address, 9);
  EXPECT_TRUE(m_port.written.empty());
}

}  // namespace
}  // namespace varendal
