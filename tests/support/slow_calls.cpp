// A slow disk and a slow name server for process tests, through LD_PRELOAD: fdatasync and
// fsync wait VARENDAL_SLOW_FDATASYNC_MS, getaddrinfo VARENDAL_SLOW_GETADDRINFO_MS before
// the real call (both read once; unset or 0 is no wait). Everything else is the system's.
#include <dlfcn.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

long g_syncMs = 0;
long g_lookupMs = 0;
pthread_once_t g_once = PTHREAD_ONCE_INIT;

long msFrom(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  return end != text && ms > 0 ? ms : 0;
}

void readSettings() {
  g_syncMs = msFrom("VARENDAL_SLOW_FDATASYNC_MS");
  g_lookupMs = msFrom("VARENDAL_SLOW_GETADDRINFO_MS");
}

// Waits the whole time even when a signal comes, and leaves errno as the caller set it.
void wait(long ms) {
  if (ms <= 0) return;
  const int saved = errno;
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  errno = saved;
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fdatasync(int fd) {
  static const auto call = real<int (*)(int)>("fdatasync");
  pthread_once(&g_once, readSettings);
  wait(g_syncMs);
  return call(fd);
}

int fsync(int fd) {
  static const auto call = real<int (*)(int)>("fsync");
  pthread_once(&g_once, readSettings);
  wait(g_syncMs);
  return call(fd);
}

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  static const auto call =
      real<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
  pthread_once(&g_once, readSettings);
  wait(g_lookupMs);
  return call(node, service, hints, result);
}

}  // extern "C"
