#include "open_failure.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

struct OpenFailureCase {
  QSerialPort::SerialPortError qtError;
  const char* qtMessage;
  bool userHasAccess;
  SerialError expected;
};

TEST(OpenFailure, MapsQtErrorsToPortErrors) {
  const OpenFailureCase cases[] = {
      {QSerialPort::DeviceNotFoundError, "No such file or directory", true,
       SerialError::NoSuchPort},
      {QSerialPort::ResourceError, "Input/output error", true, SerialError::NoSuchPort},
      {QSerialPort::PermissionError, "Permission error while locking the device", true,
       SerialError::PortInUse},
      {QSerialPort::PermissionError, "Device or resource busy", true, SerialError::PortInUse},
      {QSerialPort::PermissionError, "Permission denied", false, SerialError::Other},
      {QSerialPort::UnsupportedOperationError, "Inappropriate ioctl for device", true,
       SerialError::Other},
      {QSerialPort::UnknownError, "No such device or address", true, SerialError::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qtMessage);
    const SerialStatus status = openFailure(c.qtError, c.qtMessage, "/dev/ttyS4", c.userHasAccess);
    EXPECT_EQ(status.error, c.expected);
    EXPECT_TRUE(status.message.startsWith("/dev/ttyS4: ")) << status.message.toStdString();
  }
}

TEST(OpenFailure, MissingRightNamesTheDialoutGroup) {
  const SerialStatus status =
      openFailure(QSerialPort::PermissionError, "Permission denied", "/dev/ttyUSB0", false);
  EXPECT_TRUE(status.message.contains("lacks the right")) << status.message.toStdString();
  EXPECT_TRUE(status.message.contains("dialout")) << status.message.toStdString();
}

}  // namespace
}  // namespace varendal
