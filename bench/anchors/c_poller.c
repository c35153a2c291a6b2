// c_poller: the anchor the bus is held against. Polls the addresses in turn as a careful C
// program would: single output (A0) to one address, ppoll() and read() until its 15-byte
// answer is in or the program's time-out has passed (command and answer on the line, the
// turnaround, two byte times and 5 ms), then the next address at once. Every answer is a
// record row, one write(2) a row, fdatasync at most once a second.
//
//   c_poller DEVICE BAUD TURNAROUND_US RECORD_FILE ADDRESSES
//
// ADDRESSES as "1-4" or "1,2,5". Runs until SIGTERM or SIGINT; prints polls, answers and
// misses on stderr at the end.

#define _GNU_SOURCE  // ppoll
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "anchor_line.h"

static volatile sig_atomic_t stopAsked = 0;

static void onStop(int signal) {
  (void)signal;
  stopAsked = 1;
}

// "1-4" or "1,2,5-8" into out; the count, or -1 for a text that is not such a list.
static int parseAddresses(const char* text, uint8_t* out, int max) {
  int count = 0;
  while (*text) {
    char* end = NULL;
    const long low = strtol(text, &end, 10);
    if (end == text) return -1;
    long high = low;
    if (*end == '-') {
      const char* from = end + 1;
      high = strtol(from, &end, 10);
      if (end == from) return -1;
    }
    if (low < 0 || high > 255 || low > high) return -1;
    for (long a = low; a <= high && count < max; ++a) out[count++] = (uint8_t)a;
    if (*end == ',') {
      ++end;
    } else if (*end) {
      return -1;
    }
    text = end;
  }
  return count;
}

enum Outcome { kAnswered, kMissed, kBadCheck };

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "Usage: c_poller DEVICE BAUD TURNAROUND_US RECORD_FILE ADDRESSES\n");
    return 2;
  }
  const char* device = argv[1];
  const unsigned baud = (unsigned)strtoul(argv[2], NULL, 10);
  const long turnaroundUs = strtol(argv[3], NULL, 10);
  uint8_t addresses[256];
  const int count = parseAddresses(argv[5], addresses, 256);
  if (baud == 0 || count <= 0) {
    fprintf(stderr, "c_poller: bad baud or address list\n");
    return 2;
  }
  // (7 + 15 + 2) bytes of ten bits, rounded up, then the turnaround and 5 ms.
  const long timeoutUs = (24L * 10 * 1000000 + baud - 1) / baud + turnaroundUs + 5000;

  struct sigaction stop;
  memset(&stop, 0, sizeof stop);
  stop.sa_handler = onStop;
  sigaction(SIGTERM, &stop, NULL);
  sigaction(SIGINT, &stop, NULL);

  const int line = anchorOpenLine(device, baud);
  if (line < 0) {
    fprintf(stderr, "c_poller: cannot open %s: %s\n", device, strerror(errno));
    return 1;
  }
  const int record = open(argv[4], O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
  if (record < 0 || write(record, kAnchorRecordHeader, strlen(kAnchorRecordHeader)) < 0) {
    fprintf(stderr, "c_poller: cannot write %s: %s\n", argv[4], strerror(errno));
    return 1;
  }

  uint64_t polls = 0, answers = 0, misses = 0, rows = 0;
  int unsynced = 0;
  double lastSync = anchorNow();
  uint8_t buffer[4096];
  for (int next = 0; !stopAsked; next = (next + 1) % count) {
    const uint8_t address = addresses[next];
    size_t held = 0;  // what is left from the last poll is junk
    if (anchorSendCommand(line, address, 0xA0) != 0) break;
    ++polls;
    const double deadline = anchorNow() + (double)timeoutUs / 1e6;
    enum Outcome outcome = kMissed;
    while (!stopAsked && outcome == kMissed) {
      const double left = deadline - anchorNow();
      if (left <= 0) break;
      const struct timespec wait = {(time_t)left, (long)((left - (double)(time_t)left) * 1e9)};
      struct pollfd p = {.fd = line, .events = POLLIN};
      const int ready = ppoll(&p, 1, &wait, NULL);
      if (ready <= 0) continue;
      const ssize_t n = read(line, buffer + held, sizeof buffer - held);
      if (n <= 0) continue;
      held += (size_t)n;
      size_t from = 0;
      while (held - from >= kAnchorFrameSize) {
        const uint8_t* f = buffer + from;
        if (f[0] != 0xAA || f[1] != 0xAA || f[2] != 0x0F) {
          ++from;
          continue;
        }
        if (!anchorFramePasses(f)) {
          outcome = kBadCheck;
          break;
        }
        if (f[3] != address) {  // crossed: another sensor's answer, the wait goes on
          from += kAnchorFrameSize;
          continue;
        }
        struct timespec at;
        clock_gettime(CLOCK_REALTIME, &at);
        char row[kAnchorRowMax];
        const size_t length = anchorFormatRow(row, sizeof row, &at, device, f, ++rows);
        if (write(record, row, length) != (ssize_t)length) fprintf(stderr, "c_poller: row lost\n");
        unsynced = 1;
        outcome = kAnswered;
        break;
      }
      if (outcome == kMissed) {
        memmove(buffer, buffer + from, held - from);
        held -= from;
      }
    }
    if (outcome == kAnswered) ++answers;
    if (outcome == kMissed && !stopAsked) ++misses;
    if (unsynced && anchorNow() - lastSync >= 1.0) {
      fdatasync(record);
      lastSync = anchorNow();
      unsynced = 0;
    }
  }
  if (unsynced) fdatasync(record);
  close(record);
  close(line);
  fprintf(stderr, "c_poller: %llu polls, %llu answers, %llu misses\n", (unsigned long long)polls,
          (unsigned long long)answers, (unsigned long long)misses);
  return 0;
}
