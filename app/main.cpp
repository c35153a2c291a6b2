// The program's entry: reads the command line, checks for a display, shows the window, and
// lets SIGTERM, SIGINT and SIGHUP end it through the window's close path; --headless hands over
// to the station program.
#include <QApplication>
#include <QCoreApplication>
#include <clocale>
#include <cstdio>

#include "app_options.h"
#include "port_diagnosis.h"
#include "program.h"
#include "qt_translations.h"
#include "replay_program.h"
#include "runtime_dir.h"
#include "station_hand_over.h"
#include "station_program.h"
#include "stop_signals.h"
#include "system_text.h"

namespace {

void print(std::FILE* stream, const QString& text) { varendal::printText(stream, text); }

}  // namespace

int main(int argc, char** argv) {
  // Before anything of Qt: the station runs as a program of its own, here only when it is
  // not beside this one.
  if (varendal::handOverToStation(argc, argv)) return varendal::runStationProgram(argc, argv);
  std::setlocale(LC_ALL, "");
  // Started outside a login session, Qt would warn at every start.
  if (const auto failed = varendal::providePrivateRuntimeDir())
    varendal::printText(stderr, QStringLiteral("varendal: %1\n").arg(*failed));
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
  QGuiApplication::setDesktopFileName(QStringLiteral("io.varendal.Varendal"));
  QString noChinese;
  const auto qtChinese =
      varendal::installQtChinese(app, varendal::qtTranslationsDirectory(), noChinese);
  if (!qtChinese) print(stderr, QStringLiteral("varendal: %1\n").arg(noChinese));
  // From here a stop signal waits in the event loop, which first runs once the window is up.
  varendal::StopSignals stop;
  if (!stop.error().isEmpty()) {
    print(stderr,
          QStringLiteral("varendal: stop signals end the program at once: %1\n").arg(stop.error()));
  }
  // A record in the plot window instead of a port: no main window, no port, no log.
  if (!options->replayFile.isEmpty()) return varendal::runReplay(options->replayFile, stop);
  QString error;
  const auto program = varendal::Program::create(*options, error);
  if (!program) {
    print(stderr, QStringLiteral("varendal: %1\n").arg(error));
    return 1;
  }
  // Like the close box: the timer stops, the port is released, the log stays whole under its
  // working name, and the program ends with status 0.
  QObject::connect(&stop, &varendal::StopSignals::stopRequested, &program->window(),
                   &QWidget::close);
  if (options->simulate) {
    print(stderr,
          QStringLiteral("varendal: virtual sensor on %1\n").arg(program->simulatedDevice()));
  }
  program->window().show();
  return app.exec();
}
