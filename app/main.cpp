// The program's entry: reads the command line, checks for a display, shows the window.
#include <QApplication>
#include <QCoreApplication>
#include <clocale>
#include <cstdio>

#include "app_options.h"
#include "port_diagnosis.h"
#include "program.h"
#include "system_text.h"

namespace {

void print(std::FILE* stream, const QString& text) { varendal::printText(stream, text); }

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::optional<varendal::AppOptions> options;
  {
    // --help and --version must work without a display, so the command line is read with
    // a core application that is gone before the window's application starts.
    QCoreApplication reading(argc, argv);
    const varendal::CommandLine line =
        varendal::parseCommandLine(reading.arguments(), reading.applicationDirPath());
    if (!line.run) {
      print(line.exitCode == 0 ? stdout : stderr, line.output);
      return line.exitCode;
    }
    options = line.run;
    // Looks at the ports and ends, with no window: it needs no display.
    if (options->diagnose) return varendal::runPortDiagnosis(*options);
  }
  if (const auto missing =
          varendal::missingDisplayMessage(QProcessEnvironment::systemEnvironment())) {
    print(stderr, *missing);
    return 1;
  }

  QApplication app(argc, argv);
  // Lets the desktop match the window with the installed entry and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("varendal"));
  QString error;
  const auto program = varendal::Program::create(*options, error);
  if (!program) {
    print(stderr, QStringLiteral("varendal: %1\n").arg(error));
    return 1;
  }
  if (options->simulate) {
    print(stderr,
          QStringLiteral("varendal: virtual sensor on %1\n").arg(program->simulatedDevice()));
  }
  program->window().show();
  return app.exec();
}
