#pragma once

#include "app_options.h"

namespace varendal {

// Runs --headless: a core application with the headless recorder, and the virtual sensor
// with --simulate, until SIGTERM, SIGINT or SIGHUP; then the record is closed and the exit
// status is 0. Needs no display.
int runHeadless(int& argc, char** argv, const AppOptions& options);

}  // namespace varendal
