/*
 * Serial-line and text helpers that the small C measuring programs are built from. A line is
 * opened raw and non-blocking, seven-byte commands go out on it, and the caller collects 15-byte
 * answers and checks them before passing them to the row formatter. The formatter reads fixed byte
 * positions without checking them, so that order matters. No state is shared between calls;
 * everything travels in descriptors and caller-owned buffers.
 */
#include "anchor_line.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

const char kAnchorRecordHeader[] = "time_utc,port,address,x_deg,y_deg,x_raw,y_raw,check,n\n";

// B0 doubles as the mark for an unsupported baud, which anchorOpenLine turns into EINVAL before it
// touches the device.
static speed_t speedOf(unsigned baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    default:
      return B0;
  }
}

int anchorOpenLine(const char* device, unsigned baud) {
  const speed_t speed = speedOf(baud);
  if (speed == B0) {
    errno = EINVAL;
    return -1;
  }
  const int fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct termios t;
  if (tcgetattr(fd, &t) != 0) goto fail;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  if (tcsetattr(fd, TCSANOW, &t) != 0) goto fail;
  return fd;
fail : {
  // close() may overwrite errno, so the cause of the failure is kept across it for the caller's
  // message.
  const int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}
}

int anchorSendCommand(int fd, uint8_t address, uint8_t code) {
  uint8_t frame[7] = {0xAA, 0xAA, 0x04, address, code, 0, 0};
  // For address 2 and code 0xA0 the two 0xAA cancel out, and 04 ^ 02 ^ A0 gives A6.
  frame[5] = frame[0] ^ frame[1] ^ frame[2] ^ frame[3] ^ frame[4];
  size_t done = 0;
  while (done < sizeof frame) {
    const ssize_t n = write(fd, frame + done, sizeof frame - done);
    if (n < 0 && errno == EINTR) continue;
    // The line is open non-blocking; a full output queue is waited out.
    if (n < 0 && errno == EAGAIN) {
      usleep(1000);
      continue;
    }
    if (n < 0) return -1;
    done += (size_t)n;
  }
  return 0;
}

int anchorFramePasses(const uint8_t* frame) {
  if (frame[0] != 0xAA || frame[1] != 0xAA || frame[2] != 0x0F) return 0;
  uint8_t x = 0;
  for (int i = 0; i < kAnchorFrameSize; ++i) x ^= frame[i];
  return x == 0;
}

size_t anchorFormatUtc(char* text, size_t size, const struct timespec* at) {
  struct tm utc;
  gmtime_r(&at->tv_sec, &utc);
  const int n = snprintf(text, size, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                         utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                         at->tv_nsec / 1000000);
  return n < 0 ? 0 : (size_t)n;
}

size_t anchorFormatAngle(char* text, size_t size, int32_t centi) {
  // The sign is printed separately because -5 / 100 is 0 and would lose it; -5 becomes "-0.05".
  const long magnitude = labs((long)centi);
  const int n =
      snprintf(text, size, "%s%ld.%02ld", centi < 0 ? "-" : "", magnitude / 100, magnitude % 100);
  return n < 0 ? 0 : (size_t)n;
}

// Two's complement from two bytes: FF 06 is 65286, less 65536 is -250, which prints as "-2.50".
static int32_t signedPair(uint8_t high, uint8_t low) {
  const int32_t value = high * 256 + low;
  return high < 0x80 ? value : value - 65536;
}

size_t anchorFormatRow(char* row, size_t size, const struct timespec* at, const char* device,
                       const uint8_t* frame, uint64_t n) {
  char time[64], x[16], y[16];
  anchorFormatUtc(time, sizeof time, at);
  anchorFormatAngle(x, sizeof x, signedPair(frame[9], frame[10]));
  anchorFormatAngle(y, sizeof y, signedPair(frame[11], frame[12]));
  const int length =
      snprintf(row, size, "%s,%s,%u,%s,%s,%d,%d,ok,%llu\n", time, device, (unsigned)frame[3], x, y,
               frame[5] * 256 + frame[6], frame[7] * 256 + frame[8], (unsigned long long)n);
  // A row that was cut short counts as no row, so a caller never gets a length beyond its buffer.
  return length < 0 || (size_t)length >= size ? 0 : (size_t)length;
}

double anchorNow(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}
