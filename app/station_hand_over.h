#pragma once

namespace varendal {

// With --headless, replaces this process by varendal-station beside it, with the other
// arguments (--headless taken out): the station then carries no window library. Returns
// whether --headless was given: true only when there is no station program to run (a build
// without it), and argc and argv are then the station's, for runStationProgram here.
bool handOverToStation(int& argc, char** argv);

}  // namespace varendal
