/*
 * Checks that selectPortByText sets a path or a number from typed text and says whether it could,
 * and that openFailureText picks its message by the error and not by the status's own words.
 */
#include "port_text.h"

#include <gtest/gtest.h>

#include "fake_serial_port.h"

namespace varendal {
namespace {

struct SelectCase {
  const char* text;
  bool ok;
  int number;        // when selected by number
  const char* path;  // when selected by path
};

// A new fake port has number 1 and no path. The path rows therefore show that the number is left
// alone, and the "99999" row that refused text changes nothing.
const SelectCase kSelections[] = {
    {"3", true, 3, ""},
    {" 12 ", true, 12, ""},
    {"/dev/ttyUSB0", true, 1, "/dev/ttyUSB0"},
    {"  /dev/pts/4 ", true, 1, "/dev/pts/4"},
    {"99999", false, 1, ""},
};

TEST(BusPort, TextSelectsAPathOrANumberAsTheMainWindowReadsIt) {
  for (const auto& c : kSelections) {
    SCOPED_TRACE(c.text);
    FakeSerialPort port;
    EXPECT_EQ(selectPortByText(port, QString::fromLatin1(c.text)), c.ok);
    EXPECT_EQ(port.number(), c.number);
    EXPECT_EQ(port.path(), QString::fromLatin1(c.path));
  }
}

TEST(BusPort, FailedOpenIsToldByItsNumber) {
  EXPECT_EQ(openFailureText(SerialStatus::failure(SerialError::NoSuchPort)),
            QStringLiteral("串口不存在"));
  EXPECT_EQ(openFailureText(SerialStatus::failure(SerialError::PortInUse)),
            QStringLiteral("串口被占用"));
  EXPECT_EQ(openFailureText(SerialStatus::failure(SerialError::Other, "Permission denied")),
            QStringLiteral("串口打开失败"));
}

}  // namespace
}  // namespace varendal
