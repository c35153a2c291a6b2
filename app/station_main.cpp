// The station without the window: `varendal --headless` hands over to this program, which
// links no widget, GUI or chart library, so a service on a machine without a display carries
// none of their pages.
#include <QByteArray>
#include <QtGlobal>
#include <clocale>

#include "runtime_dir.h"
#include "station_program.h"
#include "system_text.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Started outside a login session, Qt would warn at every start.
  if (const auto failed = varendal::providePrivateRuntimeDir())
    varendal::printText(stderr, QStringLiteral("varendal: %1\n").arg(*failed));
  // Qt's own event dispatcher: GLib's costs system calls on every wake, and a station wakes
  // for every frame.
  if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
  return varendal::runStationProgram(argc, argv);
}
