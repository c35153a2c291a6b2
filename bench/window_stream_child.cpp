#include "window_stream_child.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app_options.h"
#include "main_window.h"
#include "program.h"

namespace varendal {

namespace {

constexpr int kShowMs = 300;
constexpr int kFirstFrameMs = 5000;

void click(QWidget& window, const char* name) {
  if (auto* button = window.findChild<QPushButton*>(QString::fromLatin1(name))) button->click();
}

}  // namespace

int windowStreamChild(const QString& devicePath, const QString& logDirectory, int argc,
                      char** argv) {
  QApplication app(argc, argv);
  const CommandLine line = parseCommandLine(
      {QStringLiteral("varendal"), QStringLiteral("--port"), QStringLiteral("1=") + devicePath,
       QStringLiteral("--log-dir"), logDirectory},
      QCoreApplication::applicationDirPath());
  if (!line.run) {
    std::fprintf(stderr, "window: %s\n", qPrintable(line.output));
    return 1;
  }
  QString error;
  const auto program = Program::create(*line.run, error);
  if (!program) {
    std::fprintf(stderr, "window: %s\n", qPrintable(error));
    return 1;
  }
  MainWindow& window = program->window();
  window.show();
  QTimer::singleShot(kShowMs, &window, [&window] {
    click(window, "Command1");
    click(window, "sudu5");
    click(window, "LX_shuchu");
  });
  // The hex readout changes at the first frame shown.
  auto* hex = window.findChild<QLabel*>(QStringLiteral("Label1"));
  const QString hexBefore = hex ? hex->text() : QString();
  auto* watch = new QTimer(&window);
  bool told = false;
  QObject::connect(watch, &QTimer::timeout, &window, [&] {
    if (told || !hex || hex->text() == hexBefore) return;
    told = true;
    watch->stop();
    std::printf("streaming\n");
    std::fflush(stdout);
  });
  watch->start(50);
  QTimer::singleShot(kFirstFrameMs, &window, [&] {
    if (told) return;
    std::fprintf(stderr, "window: no frame shown within %d ms\n", kFirstFrameMs);
    QCoreApplication::exit(1);
  });
  return app.exec();
}

}  // namespace varendal
