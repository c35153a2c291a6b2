/*
 * Puts its own getaddrinfo and fsync in front of the C library's, delays or records selected
 * calls, and then passes them on. Tests set the delay and read the results through the namespace's
 * functions. The lookup figures are atomics and the directory list is guarded by g_mutex, so calls
 * on other threads can overlap with a test's reads.
 */
#include "interposed_calls.h"

#include <dlfcn.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace varendal::interposed {

namespace {

std::atomic<int> g_delayMs{0};
std::atomic<int> g_started{0};
std::atomic<int> g_ended{0};
std::mutex g_mutex;
std::vector<std::string> g_synced;

template <typename F>
F real(const char* name) {
  // RTLD_NEXT starts the search after this object. An ordinary lookup could find the wrapper
  // itself, which would then call itself without end.
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void setLookupDelayMs(int ms) { g_delayMs = ms; }
int lookupsStarted() { return g_started; }
int lookupsEnded() { return g_ended; }

std::vector<std::string> syncedDirectories() {
  const std::lock_guard lock(g_mutex);
  return g_synced;
}

void forgetSyncedDirectories() {
  const std::lock_guard lock(g_mutex);
  g_synced.clear();
}

}  // namespace varendal::interposed

using namespace varendal::interposed;

// Found before the C library's by libmosquitto too: the test program exports it.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
  using Call = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static const Call call = real<Call>("getaddrinfo");
  if (node && std::strcmp(node, kSlowHost) == 0) {
    ++g_started;
    // A resolver that takes its time, as one behind a dead name server does.
    std::this_thread::sleep_for(std::chrono::milliseconds(g_delayMs.load()));
    const int rc = call("127.0.0.1", service, hints, res);
    // Counted after the real lookup, so started minus ended is the number still running.
    ++g_ended;
    return rc;
  }
  return call(node, service, hints, res);
}

extern "C" int fsync(int fd) {
  using Call = int (*)(int);
  static const Call call = real<Call>("fsync");
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminating NUL, so its length bounds the string. A failed readlink records
    // an empty path.
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    const std::lock_guard lock(g_mutex);
    g_synced.emplace_back(path, std::size_t(n > 0 ? n : 0));
  }
  return call(fd);
}
