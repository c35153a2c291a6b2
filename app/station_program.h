#pragma once

namespace varendal {

// The station program (varendal-station, and `varendal --headless` handed over to it): reads
// its own command line, then starts the Station here and stops it here. SIGTERM and SIGINT
// end it with status 0; SIGHUP reads the station file again (Station::reload). Exit 2 for a
// bad option or description, 1 when the station cannot start.
int runStationProgram(int argc, char** argv);

}  // namespace varendal
