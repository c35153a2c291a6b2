// c_reader: the anchor a station is held against. Reads one sensor's line as a careful C
// program would (poll() and read() when bytes arrive, nothing standing), cuts the frames and
// writes the record's rows, one write(2) a row, fdatasync at most once a second.
//
//   c_reader DEVICE BAUD SPEED RECORD_FILE [ADDRESS]
//
// Sends the speed code and continuous output to ADDRESS (default 2), then records until
// SIGTERM or SIGINT; exits 0 with the rows synced.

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

static int writeAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    bytes += n;
    size -= (size_t)n;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    fprintf(stderr, "Usage: c_reader DEVICE BAUD SPEED RECORD_FILE [ADDRESS]\n");
    return 2;
  }
  const char* device = argv[1];
  const unsigned baud = (unsigned)strtoul(argv[2], NULL, 10);
  const unsigned speed = (unsigned)strtoul(argv[3], NULL, 10);
  const uint8_t address = argc == 6 ? (uint8_t)strtoul(argv[5], NULL, 10) : 2;

  struct sigaction stop;
  memset(&stop, 0, sizeof stop);
  stop.sa_handler = onStop;  // no SA_RESTART: poll() returns at the signal
  sigaction(SIGTERM, &stop, NULL);
  sigaction(SIGINT, &stop, NULL);

  const int line = anchorOpenLine(device, baud);
  if (line < 0) {
    fprintf(stderr, "c_reader: cannot open %s: %s\n", device, strerror(errno));
    return 1;
  }
  const int record = open(argv[4], O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
  if (record < 0 || writeAll(record, kAnchorRecordHeader, strlen(kAnchorRecordHeader)) != 0) {
    fprintf(stderr, "c_reader: cannot write %s: %s\n", argv[4], strerror(errno));
    return 1;
  }
  if ((speed >= 1 && speed <= 5 && anchorSendCommand(line, address, (uint8_t)speed) != 0) ||
      anchorSendCommand(line, address, 0xA1) != 0) {
    fprintf(stderr, "c_reader: cannot write to %s: %s\n", device, strerror(errno));
    return 1;
  }

  uint8_t buffer[8192];
  size_t held = 0;
  uint64_t rows = 0;
  int unsynced = 0;
  double lastSync = anchorNow();
  while (!stopAsked) {
    // Woken only by bytes, or when rows wait for their sync.
    int timeoutMs = -1;
    if (unsynced) {
      const double due = lastSync + 1.0 - anchorNow();
      timeoutMs = due > 0 ? (int)(due * 1000) + 1 : 0;
    }
    struct pollfd p = {.fd = line, .events = POLLIN};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      const ssize_t n = read(line, buffer + held, sizeof buffer - held);
      if (n < 0 && errno != EINTR && errno != EAGAIN) break;
      if (n > 0) held += (size_t)n;
      struct timespec at;
      clock_gettime(CLOCK_REALTIME, &at);
      size_t from = 0;
      while (held - from >= kAnchorFrameSize) {
        if (!anchorFramePasses(buffer + from)) {
          ++from;  // junk, or a frame start that fails: look one byte on
          continue;
        }
        char row[kAnchorRowMax];
        const size_t length = anchorFormatRow(row, sizeof row, &at, device, buffer + from, ++rows);
        if (writeAll(record, row, length) != 0) fprintf(stderr, "c_reader: row lost\n");
        unsynced = 1;
        from += kAnchorFrameSize;
      }
      memmove(buffer, buffer + from, held - from);
      held -= from;
    }
    if (unsynced && anchorNow() - lastSync >= 1.0) {
      fdatasync(record);
      lastSync = anchorNow();
      unsynced = 0;
    }
  }
  if (unsynced) fdatasync(record);
  close(record);
  close(line);
  return 0;
}
