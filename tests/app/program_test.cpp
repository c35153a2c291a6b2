// The program as main wires it, on its virtual sensor over a real pseudo-terminal.
#include "program.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace varendal {
namespace {

constexpr int kDeadlineMs = 60000;

int lineCount(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  return int(file.readAll().count("\r\n"));
}

TEST(Program, SimulatedSensorFillsTheLogAfterOpenAndContinuousOutput) {
  QTemporaryDir dir;
  AppOptions options;
  options.logDirectory = dir.path();
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.simulate = true;
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  EXPECT_TRUE(program->simulatedDevice().startsWith(QStringLiteral("/dev/")));

  MainWindow& window = program->window();
  window.show();
  const auto button = [&](const char* name) {
    return window.findChild<QAbstractButton*>(QString::fromLatin1(name));
  };
  QTest::mouseClick(button("Command1"), Qt::LeftButton);
  ASSERT_TRUE(program->session().port().isOpen())
      << window.findChild<QLabel*>(QStringLiteral("Label22"))->toolTip().toStdString();
  QTest::mouseClick(button("LX_shuchu"), Qt::LeftButton);

  const QString log = program->session().log().workingPath();
  ASSERT_TRUE(QTest::qWaitFor([&] { return lineCount(log) >= 5; }, kDeadlineMs));
  EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("Label7"))->text(), QStringLiteral("2"));

  button("jieshu")->click();
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(QFile::exists(log));
}

TEST(Program, PortMapGivenForPortOneWinsOverTheSimulatedSensor) {
  QTemporaryDir dir;
  AppOptions options;
  options.logDirectory = dir.path();
  options.simulate = true;
  options.portMap.insert(1, QStringLiteral("/nonexistent/tty"));
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  program->window().findChild<QAbstractButton*>(QStringLiteral("Command1"))->click();
  EXPECT_FALSE(program->session().port().isOpen());
  EXPECT_EQ(program->window().findChild<QLabel*>(QStringLiteral("Label22"))->text(),
            QStringLiteral("串口不存在"));
}

}  // namespace
}  // namespace varendal
