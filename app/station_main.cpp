// The station without the window: `varendal --headless` hands over to this program, which
// links no widget, GUI or chart library, so a service on a machine without a display carries
// none of their pages.
#include <QCoreApplication>
#include <clocale>
#include <cstdio>

#include "app_options.h"
#include "headless_run.h"
#include "runtime_dir.h"
#include "system_text.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Started outside a login session, Qt would warn at every start.
  if (const auto failed = varendal::providePrivateRuntimeDir())
    varendal::printText(stderr, QStringLiteral("varendal: %1\n").arg(*failed));
  // Qt's own event dispatcher: GLib's costs system calls on every wake, and a station wakes
  // for every frame.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  std::optional<varendal::AppOptions> options;
  {
    QCoreApplication reading(argc, argv);
    QStringList arguments = reading.arguments();
    if (!arguments.contains(QStringLiteral("--headless")))
      arguments << QStringLiteral("--headless");
    const varendal::CommandLine line =
        varendal::parseCommandLine(arguments, reading.applicationDirPath());
    if (!line.run) {
      varendal::printText(line.exitCode == 0 ? stdout : stderr, line.output);
      return line.exitCode;
    }
    options = line.run;
  }
  if (options->diagnose || !options->replayFile.isEmpty()) {
    varendal::printText(stderr, QStringLiteral("varendal: --diagnose and --replay are the window "
                                               "program's: run varendal\n"));
    return 2;
  }
  return varendal::runHeadless(argc, argv, *options);
}
