// c_publisher: the anchor publishing is held against. Publishes the program's measurement
// payloads with libmosquitto at QoS 1 (TCP_NODELAY), at a steady rate from a timerfd, one
// poll() loop for the timer and the socket, as a careful C program would.
//
//   c_publisher HOST PORT RATE STATION ADDRESSES
//
// RATE messages a second in all, to varendal/STATION/<a>/measurement for a = 1..ADDRESSES
// in turn. Runs until SIGTERM or SIGINT; prints what was published and acknowledged.

#include <errno.h>
#include <mosquitto.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "anchor_line.h"

static volatile sig_atomic_t stopAsked = 0;
// 0 while the broker has not answered, 1 once it accepts, -1 when it refuses. The callbacks run
// inside serve() on the main thread, so this and the acknowledgement count need no locking.
static int connected = 0;
static unsigned long long acked = 0;

static void onStop(int signal) {
  (void)signal;
  stopAsked = 1;
}

static void onConnect(struct mosquitto* m, void* self, int rc) {
  (void)m;
  (void)self;
  connected = rc == 0 ? 1 : -1;
}

// At QoS 1 libmosquitto calls this when the broker's acknowledgement is in, not when the message
// is sent, so the count can trail the published one at the end.
static void onPublish(struct mosquitto* m, void* self, int mid) {
  (void)m;
  (void)self;
  (void)mid;
  ++acked;
}

// {"t":"2026-12-24T10:00:00.020Z","n":1234,"x":1.23,"y":-4.56,"xr":32891,"yr":32312,"ok":true}
static int payloadOf(char* text, size_t size, unsigned long long n) {
  struct timespec at;
  clock_gettime(CLOCK_REALTIME, &at);
  char t[64], x[16], y[16];
  // The angles sweep with the message number, x from -4.50 to 4.49 and y from -3.50 to 3.49. For n
  // = 1234, x is 334 - 450 = -116, sent as -1.16 with raw value 32652.
  const int32_t xCenti = (int32_t)(n % 900) - 450;
  const int32_t yCenti = (int32_t)(n % 700) - 350;
  anchorFormatUtc(t, sizeof t, &at);
  anchorFormatAngle(x, sizeof x, xCenti);
  anchorFormatAngle(y, sizeof y, yCenti);
  return snprintf(text, size,
                  "{\"t\":\"%s\",\"n\":%llu,\"x\":%s,\"y\":%s,\"xr\":%d,\"yr\":%d,\"ok\":true}", t,
                  n, x, y, 32768 + xCenti, 32768 + yCenti);
}

// One wait on the socket and, if timer is not negative, the timer. Returns 1 when the timer has
// expired, 0 when it has not, and -1 when the connection or poll() fails. The caller must read the
// timer after a 1, or the next poll() returns at once.
static int serve(struct mosquitto* m, short events, int timeoutMs, int timer) {
  struct pollfd p[2] = {{.fd = mosquitto_socket(m), .events = events},
                        {.fd = timer, .events = POLLIN}};
  const int ready = poll(p, timer >= 0 ? 2 : 1, timeoutMs);
  // A signal ends the wait as an ordinary empty round, so the caller's loop gets to test
  // stopAsked.
  if (ready < 0) return errno == EINTR ? 0 : -1;
  // poll() reports hang-ups and errors unasked; the read call then turns them into a libmosquitto
  // error.
  if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    if (mosquitto_loop_read(m, 1) != MOSQ_ERR_SUCCESS) return -1;
  }
  if ((p[0].revents & POLLOUT) && mosquitto_loop_write(m, 1) != MOSQ_ERR_SUCCESS) return -1;
  return timer >= 0 && (p[1].revents & POLLIN) ? 1 : 0;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "Usage: c_publisher HOST PORT RATE STATION ADDRESSES\n");
    return 2;
  }
  const char* host = argv[1];
  const int port = atoi(argv[2]);
  const double rate = atof(argv[3]);
  const char* station = argv[4];
  const int addresses = atoi(argv[5]);
  if (port <= 0 || rate <= 0 || addresses <= 0) {
    fprintf(stderr, "c_publisher: bad port, rate or address count\n");
    return 2;
  }
  struct sigaction stop;
  memset(&stop, 0, sizeof stop);
  stop.sa_handler = onStop;
  sigaction(SIGTERM, &stop, NULL);
  sigaction(SIGINT, &stop, NULL);

  mosquitto_lib_init();
  struct mosquitto* m = mosquitto_new(NULL, true, NULL);
  if (!m) return 1;
  mosquitto_int_option(m, MOSQ_OPT_TCP_NODELAY, 1);
  mosquitto_connect_callback_set(m, onConnect);
  mosquitto_publish_callback_set(m, onPublish);
  if (mosquitto_connect(m, host, port, 60) != MOSQ_ERR_SUCCESS) {
    fprintf(stderr, "c_publisher: cannot connect to %s:%d\n", host, port);
    return 1;
  }
  // mosquitto_connect() returns before the broker has accepted the session, so the loop runs until
  // onConnect has set the result. POLLOUT is asked for only while output is queued, since a
  // writable socket would otherwise wake poll() continuously.
  while (!connected && !stopAsked) {
    if (serve(m, POLLIN | (mosquitto_want_write(m) ? POLLOUT : 0), 1000, -1) < 0) return 1;
  }
  if (connected < 0) {
    fprintf(stderr, "c_publisher: the broker refused the connection\n");
    return 1;
  }

  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  // A rate of 200 gives 5000000 ns; 0.5 gives two seconds, split into seconds and nanoseconds
  // below. The first expiry is set as well as the interval, because a zero first expiry would
  // leave the timer disarmed.
  const long periodNs = (long)(1e9 / rate);
  const struct itimerspec every = {{periodNs / 1000000000, periodNs % 1000000000},
                                   {periodNs / 1000000000, periodNs % 1000000000}};
  timerfd_settime(timer, 0, &every, NULL);
  unsigned long long published = 0;
  double lastMisc = anchorNow();
  while (!stopAsked) {
    const int due = serve(m, POLLIN | (mosquitto_want_write(m) ? POLLOUT : 0), 1000, timer);
    if (due < 0) break;
    if (due > 0) {
      // The timer hands over the number of expiries since the last read. After a delay of three
      // periods three messages go out together, which keeps the average rate.
      uint64_t ticks = 0;
      if (read(timer, &ticks, sizeof ticks) != sizeof ticks) continue;
      for (uint64_t i = 0; i < ticks; ++i) {
        char topic[128], payload[192];
        // With 4 addresses the topics run 1, 2, 3, 4, 1. A publish that fails does not advance the
        // count, so the next tick tries the same address and number again.
        snprintf(topic, sizeof topic, "varendal/%s/%d/measurement", station,
                 (int)(published % (unsigned long long)addresses) + 1);
        const int length = payloadOf(payload, sizeof payload, published + 1);
        if (mosquitto_publish(m, NULL, topic, length, payload, 1, false) == MOSQ_ERR_SUCCESS)
          ++published;
      }
    }
    // Driving the socket by hand leaves keepalive to this call; the one-second limit on poll()
    // brings the loop here even at slow rates.
    if (anchorNow() - lastMisc >= 1.0) {
      mosquitto_loop_misc(m);
      lastMisc = anchorNow();
    }
  }
  mosquitto_disconnect(m);
  mosquitto_destroy(m);
  mosquitto_lib_cleanup();
  fprintf(stderr, "c_publisher: %llu published, %llu acknowledged\n", published, acked);
  return 0;
}
