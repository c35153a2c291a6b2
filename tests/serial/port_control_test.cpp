/*
 * Drives PortControl against a FakeSerialPort and compares what the user would see with what
 * happened to the port. Clicks go in through openToggle with the port text, edits through
 * onPortNumberEdited, rates through applyBaud and a vanished device through onDeviceLost; the
 * outcome is read from view() and from the fake's counters. The caption acts as the toggle's
 * state, so it can disagree with whether the port is open, and several tests pin down that
 * disagreement.
 */
#include "port_control.h"

#include <gtest/gtest.h>

#include "fake_serial_port.h"

namespace varendal {
namespace {

// In order, the Chinese texts say: open port, close port, port does not exist, port is in use,
// port failed to open, port was disconnected.
const QString kOpen = QString::fromUtf8("打开串口");
const QString kClose = QString::fromUtf8("关闭串口");
const QString kMissing = QString::fromUtf8("串口不存在");
const QString kTaken = QString::fromUtf8("串口被占用");
const QString kFailed = QString::fromUtf8("串口打开失败");
const QString kLost = QString::fromUtf8("串口已断开");

class PortControlTest : public ::testing::Test {
 protected:
  // Declared before control, because members are built in this order and control is built from
  // port.
  FakeSerialPort port;
  PortControl control{port};
  const PortControlView& view() const { return control.view(); }
};

TEST_F(PortControlTest, StartsClosedWithBlackIndicator) {
  EXPECT_EQ(view().caption, kOpen);
  // Black belongs to the start; a later close leaves kMenuText instead.
  EXPECT_EQ(view().indicator, colour::kBlack);
  EXPECT_TRUE(view().errorText.isEmpty());
  EXPECT_FALSE(port.isOpen());
}

// What has to hold after one click. The rows run in order on the same control, so each begins
// where the one before it ended.
struct ClickCase {
  const char* portText;
  bool openAfter;
  int number;
  const QString& caption;
  Colour indicator;
};

TEST_F(PortControlTest, ClicksAlternateBetweenOpenAndClosed) {
  // The last row closes with another number in the box: port 2 is shut, yet number() is 5
  // afterwards, since a closing click also selects the port its text names.
  const ClickCase clicks[] = {
      {"1", true, 1, kClose, colour::kRed},
      {"1", false, 1, kOpen, colour::kMenuText},
      {"2", true, 2, kClose, colour::kRed},
      {"5", false, 5, kOpen, colour::kMenuText},
  };
  int opens = 0;
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.portText);
    control.openToggle(c.portText);
    // A closing click opens the port briefly too, so every click tries the port once.
    EXPECT_EQ(port.openCalls, ++opens);
    EXPECT_EQ(port.isOpen(), c.openAfter);
    EXPECT_EQ(port.number(), c.number);
    EXPECT_EQ(view().caption, c.caption);
    EXPECT_EQ(view().indicator, c.indicator);
    EXPECT_TRUE(view().errorText.isEmpty());
  }
}

TEST_F(PortControlTest, MissingPortIsReportedOnBothClicks) {
  // The fake keeps this failure until it is replaced, so both clicks below meet it.
  port.openFailure = SerialStatus::failure(SerialError::NoSuchPort, "/dev/ttyS0: gone");

  control.openToggle("1");
  EXPECT_FALSE(port.isOpen());
  // The caption has moved on although the open failed, which makes the next click a closing one.
  EXPECT_EQ(view().caption, kClose);
  EXPECT_EQ(view().errorText, kMissing);
  EXPECT_EQ(view().indicator, colour::kMenuText);

  // The closing click tries the port as well, so the same error is reported again while the
  // caption goes back.
  control.openToggle("1");
  EXPECT_EQ(port.openCalls, 2);
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(view().caption, kOpen);
  EXPECT_EQ(view().errorText, kMissing);
  EXPECT_EQ(view().indicator, colour::kMenuText);
}

struct FailureCase {
  SerialError error;
  const QString& text;
};

TEST_F(PortControlTest, FailedOpenShowsTextByErrorNumber) {
  const FailureCase cases[] = {
      {SerialError::NoSuchPort, kMissing},
      {SerialError::PortInUse, kTaken},
      {SerialError::Other, kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.error));
    // Each row gets its own port and control: a failed open flips the caption, so on a shared
    // control the second row would be a closing click.
    FakeSerialPort failing;
    failing.openFailure = SerialStatus::failure(c.error, "platform words");
    PortControl fresh(failing);
    fresh.openToggle("1");
    EXPECT_FALSE(failing.isOpen());
    EXPECT_EQ(fresh.view().caption, kClose);  // changed before the open failed, stands
    EXPECT_EQ(fresh.view().errorText, c.text);
    // The platform's words go to the detail, while the main text depends on the error alone.
    EXPECT_EQ(fresh.view().errorDetail, "platform words");
    EXPECT_EQ(fresh.view().indicator, colour::kMenuText);
  }
}

TEST_F(PortControlTest, SuccessfulOpenClearsEarlierError) {
  port.openFailure = SerialStatus::failure(SerialError::PortInUse, "locked");
  control.openToggle("1");
  // The second click brings the caption back to kOpen, so the third one below is an opening click
  // again.
  control.openToggle("1");
  ASSERT_EQ(view().errorText, kTaken);
  ASSERT_EQ(view().caption, kOpen);

  // A default status means success and takes the failure away.
  port.openFailure = {};
  control.openToggle("1");
  EXPECT_TRUE(port.isOpen());
  EXPECT_TRUE(view().errorText.isEmpty());
  EXPECT_TRUE(view().errorDetail.isEmpty());
}

TEST_F(PortControlTest, EditingNumberWhileOpenLeavesPortOpenUntilNextClick) {
  control.openToggle("1");
  ASSERT_TRUE(port.isOpen());

  // An edit resets the caption and the indicator but does not touch the port, so the next click
  // counts as an opening one.
  control.onPortNumberEdited();
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(port.closeCalls, 0);
  EXPECT_EQ(view().caption, kOpen);
  EXPECT_EQ(view().indicator, colour::kMenuText);

  // Port 1 is still open at this click, so it has to be closed before port 2 is opened: one close,
  // then one open.
  control.openToggle("2");
  EXPECT_EQ(port.closeCalls, 1);
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(port.number(), 2);
  EXPECT_EQ(view().caption, kClose);
  EXPECT_EQ(view().indicator, colour::kRed);
}

struct PortTextCase {
  const char* text;
  int number;
};

TEST_F(PortControlTest, PortTextSelectsItsLeadingNumber) {
  // Reading skips leading blanks and stops at the first character that does not fit: "2.5" gives
  // 2, "-1" keeps its sign, and "abc" has no digits and gives 0.
  const PortTextCase cases[] = {{"3abc", 3}, {" 4 ", 4}, {"2.5", 2}, {"-1", -1}, {"abc", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    control.openToggle(c.text);
    EXPECT_EQ(port.number(), c.number);
    // A closing click, so that the next row starts with an opening one.
    control.openToggle(c.text);
  }
}

TEST_F(PortControlTest, EmptyTextSelectsPortZeroWhichIsMissing) {
  port.openFailure = SerialStatus::failure(SerialError::NoSuchPort, "port 0");
  control.openToggle("");
  EXPECT_EQ(port.number(), 0);
  EXPECT_EQ(view().errorText, kMissing);
}

TEST_F(PortControlTest, TextStartingWithSlashNamesDevice) {
  control.openToggle("  /dev/ttyUSB0 ");
  EXPECT_EQ(port.path(), "/dev/ttyUSB0");
  EXPECT_TRUE(port.isOpen());

  // This click closes, but its text still replaces the selection: the path is emptied and the
  // number takes over.
  control.openToggle("3");
  EXPECT_TRUE(port.path().isEmpty());
  EXPECT_EQ(port.number(), 3);
}

TEST_F(PortControlTest, OverflowingNumberFailsBeforeTouchingPort) {
  control.openToggle("1");
  ASSERT_TRUE(port.isOpen());

  // 99999 is too large for a port number, so the click ends before anything is selected or closed.
  // Port 1 stays open under the same caption; just the error and the indicator change.
  control.openToggle("99999");
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(port.number(), 1);
  EXPECT_EQ(port.closeCalls, 0);
  EXPECT_EQ(view().caption, kClose);
  EXPECT_EQ(view().errorText, kFailed);
  EXPECT_FALSE(view().errorDetail.isEmpty());
  EXPECT_EQ(view().indicator, colour::kMenuText);
}

struct BaudCase {
  const char* text;
  const char* settings;  // nullptr: nothing changes
};

TEST_F(PortControlTest, BaudTextAppliesOnlyExactRates) {
  // The text has to match a listed rate to the letter: a blank on either side, a leading zero or a
  // full settings string changes nothing.
  const BaudCase cases[] = {
      {"1200", "1200,N,8,1"}, {"2400", "2400,N,8,1"},   {"4800", "4800,N,8,1"},
      {"9600", "9600,N,8,1"}, {"19200", "19200,N,8,1"}, {"38400", "38400,N,8,1"},
      {"9600 ", nullptr},     {" 2400", nullptr},       {"57600", nullptr},
      {"", nullptr},          {"1200,N,8,1", nullptr},  {"09600", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeSerialPort fresh;
    fresh.setSettings("4800,N,8,1");
    // The line above counted as a call too. The count matters in the "4800" row, where the
    // settings are the same before and after.
    fresh.settingsCalls = 0;
    PortControl(fresh).applyBaud(c.text);
    EXPECT_EQ(fresh.settingsCalls, c.settings ? 1 : 0);
    EXPECT_EQ(fresh.settings(), c.settings ? c.settings : "4800,N,8,1");
  }
}

TEST_F(PortControlTest, BaudAppliesToOpenPortWithoutClosingIt) {
  control.openToggle("1");
  control.applyBaud("19200");
  EXPECT_TRUE(port.isOpen());
  EXPECT_EQ(port.closeCalls, 0);
  EXPECT_EQ(port.settings(), "19200,N,8,1");
}

TEST_F(PortControlTest, LostDeviceClosesAndSaysSo) {
  control.openToggle("1");
  port.unplug();

  // The caption returns to kOpen here, which is why one further click is enough to open the port
  // again.
  control.onDeviceLost();
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(view().caption, kOpen);
  EXPECT_EQ(view().indicator, colour::kMenuText);
  EXPECT_EQ(view().errorText, kLost);

  control.openToggle("1");
  EXPECT_TRUE(port.isOpen());
  EXPECT_TRUE(view().errorText.isEmpty());
}

}  // namespace
}  // namespace varendal
