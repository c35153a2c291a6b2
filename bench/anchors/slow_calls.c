// slow_calls: an LD_PRELOAD library that makes two calls slow, as a slow disk and a slow name
// server do. VARENDAL_SLOW_FDATASYNC_MS delays every fdatasync, VARENDAL_SLOW_GETADDRINFO_MS
// every getaddrinfo, by that many milliseconds before the real call. A name under ".invalid"
// never reaches the real resolver: after the delay it is not found, so no query leaves the
// machine.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void delayBy(const char* variable) {
  const char* text = getenv(variable);
  const long ms = text ? strtol(text, NULL, 10) : 0;
  if (ms <= 0) return;
  struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

int fdatasync(int fd) {
  static int (*real)(int) = NULL;
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  delayBy("VARENDAL_SLOW_FDATASYNC_MS");
  return real(fd);
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                struct addrinfo** result) {
  static int (*real)(const char*, const char*, const struct addrinfo*, struct addrinfo**) = NULL;
  if (!real) {
    real = (int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**))dlsym(
        RTLD_NEXT, "getaddrinfo");
  }
  delayBy("VARENDAL_SLOW_GETADDRINFO_MS");
  const size_t length = node ? strlen(node) : 0;
  if (length >= 8 && strcmp(node + length - 8, ".invalid") == 0) return EAI_NONAME;
  return real(node, service, hints, result);
}
