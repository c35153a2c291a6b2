#pragma once

namespace varendal {

// With --headless, replaces this process by varendal-station beside it, with the same
// arguments: the station then carries no window library. Returns only when there is none to
// run (a build without it), and the station then runs in this process.
void handOverToStation(char** argv);

}  // namespace varendal
