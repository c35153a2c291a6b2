#pragma once

#include <functional>

namespace varendal {

// Runs the event loop for a while; only one quit timer is added, so an idle loop stays idle.
void runEventLoopFor(int ms);

// Runs the event loop until the condition holds, looked at every checkMs, or the deadline
// passes; returns whether it held.
bool runEventLoopUntil(const std::function<bool()>& done, int deadlineMs, int checkMs = 5);

}  // namespace varendal
