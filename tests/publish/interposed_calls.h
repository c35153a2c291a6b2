#pragma once

#include <string>
#include <vector>

// System calls the test program stands in for, to make them slow or to watch them: defined
// in interposed_calls.cpp, they call the C library's own after doing so.
namespace varendal::interposed {

// getaddrinfo for this name waits the delay, then looks up 127.0.0.1.
inline constexpr const char* kSlowHost = "slow-lookup.test";
void setLookupDelayMs(int ms);
int lookupsStarted();
int lookupsEnded();

// The directories handed to fsync, in order.
std::vector<std::string> syncedDirectories();
void forgetSyncedDirectories();

}  // namespace varendal::interposed
