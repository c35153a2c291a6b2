#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace varendal {

// The system calls the disk queue writes and syncs its files through: the C library's, or a
// test's stand-ins for a full or failing disk.
struct QueueFileCalls {
  ssize_t (*write)(int fd, const void* data, size_t size) = ::write;
  int (*fdatasync)(int fd) = ::fdatasync;
};

}  // namespace varendal
