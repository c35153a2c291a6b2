// The open/close toggle clicked a thousand times in a row on the virtual sensor's device.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "pty_sensor.h"
#include "qt_serial_port.h"
#include "session_rig.h"

namespace varendal {
namespace {

constexpr int kClicks = 1000;

TEST(ToggleEndurance, AThousandClicksEachEndAsTheToggleSaysAndLeakNoDescriptor) {
  // Click n leaves the port open with "关闭串口" and a red indicator when n is odd, closed
  // with "打开串口" and the menu-text indicator when even, never an error text; afterwards
  // the process holds the same descriptors as before and nothing crashed.
  PtySensor sensor;
  ASSERT_TRUE(sensor.start().ok());
  const QString device = QString::fromStdString(sensor.devicePath());
  QTemporaryDir dir;
  QtSerialPort port;
  SessionRig rig(port, dir.path());
  ASSERT_TRUE(rig.session().startUp(QStringLiteral("2")).ok);
  QCoreApplication::processEvents();
  const int descriptorsBefore = openDescriptors();
  ASSERT_GT(descriptorsBefore, 0);

  const PortControlView& view = rig.portControl().view();
  int wrong = 0;
  for (int n = 1; n <= kClicks && wrong < 5; ++n) {
    rig.portControl().openToggle(device);
    // The event loop runs between two clicks.
    QCoreApplication::processEvents();
    const bool odd = n % 2 == 1;
    const bool right = port.isOpen() == odd &&
                       view.caption == QString::fromUtf8(odd ? kCloseCaption : kOpenCaption) &&
                       view.indicator == (odd ? colour::kRed : colour::kMenuText) &&
                       view.errorText.isEmpty();
    if (!right) {
      ++wrong;
      ADD_FAILURE() << "click " << n << ": open " << port.isOpen() << ", caption "
                    << view.caption.toStdString() << ", error \"" << view.errorText.toStdString()
                    << "\" " << view.errorDetail.toStdString();
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_FALSE(port.isOpen());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

}  // namespace
}  // namespace varendal
