// The program as main starts it, which then streams as an operator makes it: open port 1,
// "速度5", "连续输出". A line on stdin, or its end, closes the window as its close box does.
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QSocketNotifier>
#include <QTest>

#include <clocale>
#include <cstdio>

#include "app_options.h"
#include "program.h"
#include "stop_signals.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  QApplication app(argc, argv);
  const varendal::CommandLine line =
      varendal::parseCommandLine(app.arguments(), app.applicationDirPath());
  if (!line.run) return 2;
  varendal::StopSignals stop;
  QString error;
  const auto program = varendal::Program::create(*line.run, error);
  if (!program) {
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return 1;
  }
  varendal::MainWindow& window = program->window();
  QObject::connect(&stop, &varendal::StopSignals::stopRequested, &window, &QWidget::close);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &window, [&window, &input] {
    char byte = 0;
    if (::read(STDIN_FILENO, &byte, 1) <= 0 || byte == '\n') {
      input.setEnabled(false);
      window.close();
    }
  });
  window.show();
  for (const char* name : {"Command1", "sudu5", "LX_shuchu"}) {
    QTest::mouseClick(window.findChild<QAbstractButton*>(QString::fromLatin1(name)),
                      Qt::LeftButton);
  }
  return app.exec();
}
