// The bus window's port through the real binding on the virtual bus: a port that one side
// holds is refused to the other, under any name of the device.
#include <QCoreApplication>
#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

#include "bus_monitor.h"
#include "bus_monitor_window.h"
#include "fake_clock.h"
#include "port_control.h"
#include "pty_bus.h"
#include "qt_serial_port.h"
#include "wait_for.h"

namespace varendal {
namespace {

// Makes a separate port object on each call, so a refusal between the monitor and mainPort has to
// come from the device itself.
BusMonitor::PortFactory qtPorts() {
  return [] { return std::make_unique<QtSerialPort>(); };
}

TEST(BusMonitorOnPty, PolledPortIsInUseForTheMainWindowsToggle) {
  PtyBus bus({.addresses = {1, 2}, .baud = 9600});
  ASSERT_TRUE(bus.start().ok());
  const QString path = QString::fromStdString(bus.devicePath());
  FakeClock clock;
  BusMonitor monitor(qtPorts(), [&] { return clock.nowMs(); });
  BusPollTimer driver(monitor);
  int credited = 0;
  QObject::connect(&monitor, &BusMonitor::frameCredited,
                   [&](const QString&, const AcceptedFrame&) { ++credited; });
  ASSERT_TRUE(monitor.start(path, QStringLiteral("9600"), QStringLiteral("1,2")))
      << monitor.statusText().toStdString() << " " << monitor.statusDetail().toStdString();
  // Four credited frames prove that the monitor really holds and uses the port before the toggle
  // tries it.
  ASSERT_TRUE(waitFor([&] { return credited >= 4; }));

  QtSerialPort mainPort;
  PortControl toggle(mainPort);
  toggle.openToggle(path);
  EXPECT_EQ(toggle.view().errorText, QStringLiteral("串口被占用"));
  EXPECT_FALSE(mainPort.isOpen());
  // The bus goes on as before.
  const int before = credited;
  // Counts on from the earlier figure, so frames credited before the refused open cannot satisfy
  // the wait.
  ASSERT_TRUE(waitFor([&] { return credited >= before + 4; }));

  monitor.stop();
  // The same mainPort opens now, so the refusal left it usable and the stop released the device.
  PortControl again(mainPort);
  again.openToggle(path);
  EXPECT_TRUE(mainPort.isOpen());
  EXPECT_TRUE(again.view().errorText.isEmpty());
}

TEST(BusMonitorOnPty, BusWindowRefusesThePortTheMainWindowHasOpenUnderAnotherName) {
  // The process id keeps test runs that go on at the same time from sharing one link name.
  const QString link = QDir::temp().filePath(
      QStringLiteral("varendal-bus-%1").arg(QCoreApplication::applicationPid()));
  PtyBus bus({.addresses = {1, 2}, .baud = 9600}, link.toStdString());
  ASSERT_TRUE(bus.start().ok());
  QtSerialPort mainPort;
  PortControl toggle(mainPort);
  toggle.openToggle(link);
  ASSERT_TRUE(mainPort.isOpen()) << toggle.view().errorDetail.toStdString();

  FakeClock clock;
  BusMonitorWindow window({}, qtPorts(), clock);
  // The main port was opened through the link and this is the bus's own device path. The two texts
  // differ, so comparing names would not find the conflict.
  window.startWith(QString::fromStdString(bus.devicePath()), QStringLiteral("9600"), {1, 2});
  EXPECT_FALSE(window.monitor().isRunning());
  // The label is found by its object name, so renaming it in the window breaks this lookup.
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("statusLabel"))->text(),
            QStringLiteral("串口被占用"));
  EXPECT_TRUE(mainPort.isOpen());
}

}  // namespace
}  // namespace varendal
