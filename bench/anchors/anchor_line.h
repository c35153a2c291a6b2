#pragma once

// What the C anchors share: the serial line opened raw at a baud, the kind-4 command frame,
// the answer frame's check, and the record's row as the program writes it.

#include <stddef.h>
#include <stdint.h>
#include <time.h>

enum {
  kAnchorFrameSize = 15,
  kAnchorRowMax = 160,
};

// Opens the device raw (8N1, no flow control) at the baud; -1 with errno on failure.
int anchorOpenLine(const char* device, unsigned baud);

// Writes AA AA 04 address code xor 00; 0 on success, -1 with errno.
int anchorSendCommand(int fd, uint8_t address, uint8_t code);

// True when the 15 bytes start AA AA 0F and their exclusive-or is zero.
int anchorFramePasses(const uint8_t* frame);

// The record's header row.
extern const char kAnchorRecordHeader[];

// One row "2026-12-24T10:00:00.020Z,/dev/pts/3,2,1.00,-2.50,32784,32752,ok,1\n" for a
// passing frame read at `at`; returns its length.
size_t anchorFormatRow(char* row, size_t size, const struct timespec* at, const char* device,
                       const uint8_t* frame, uint64_t n);

// "2026-12-24T10:00:00.020Z" into text (at least 25 bytes); returns its length.
size_t anchorFormatUtc(char* text, size_t size, const struct timespec* at);

// Hundredths of a degree as "-1.05"; returns the length.
size_t anchorFormatAngle(char* text, size_t size, int32_t centi);

// Seconds of the monotonic clock.
double anchorNow(void);
