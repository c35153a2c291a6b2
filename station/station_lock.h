#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace varendal {

// One process per station: an exclusive lock on "<name>.lock" in the station's state
// directory (stationLockPath), holding the holder's pid and station name, so stations of
// other names may share the directory. The station's retained status and last will belong
// to the process that holds it.
class StationLock {
 public:
  // The lock, or why not: "station north-pier is running already (pid 1234), holding …".
  struct Take {
    std::unique_ptr<StationLock> lock;
    QString error;
  };
  static Take take(const QString& path, const QString& station);
  ~StationLock();
  StationLock(const StationLock&) = delete;
  StationLock& operator=(const StationLock&) = delete;

 private:
  explicit StationLock(int fd) : m_fd(fd) {}
  int m_fd;
};

}  // namespace varendal
