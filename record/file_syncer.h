#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace varendal {

// Hands the record's files to the disk on a thread of its own, so the thread that writes
// the rows (the one that polls a serial port) never waits for a slow disk. Each request
// brings a descriptor of its own (a dup), so the file it came from can be closed at once.
// A failure is kept until the writer takes it on its own thread.
class FileSyncer {
 public:
  enum class Kind {
    Data,    // fdatasync of a file's contents
    Folder,  // fsync of a folder, so that a new file's name is on the disk
  };
  struct Failure {
    QString path;
    int error = 0;
  };
  // Starts the syncer's thread on the function given; throws std::system_error as
  // std::thread does when the system has no thread to give.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;

  FileSyncer();
  // A starter of the caller's, for tests of a system out of threads.
  explicit FileSyncer(ThreadStarter startThread);
  // Waits for what was asked, at most kEndWait; a disk that hangs longer is left to finish
  // on a thread of its own, so that a stopping program is not held by it.
  ~FileSyncer();
  FileSyncer(const FileSyncer&) = delete;
  FileSyncer& operator=(const FileSyncer&) = delete;

  static constexpr std::chrono::milliseconds kEndWait{5000};

  // Takes fd over: it is synced and closed on the thread. A request like one still waiting
  // for its turn is already covered by it, so a disk that hangs gathers no descriptors.
  void request(int fd, Kind kind, const QString& path);
  // A sync that could not even be asked for, told as the thread's failures are.
  void fail(const QString& path, int error);
  // Blocks until every request made so far is done, or the time is up: the paths of the
  // syncs still not done then, empty when all are.
  std::vector<QString> waitIdle(std::chrono::milliseconds atMost = std::chrono::hours(24 * 365));
  // The first failure since the last call.
  std::optional<Failure> takeFailure();

 private:
  struct Shared;

  std::shared_ptr<Shared> m_shared;  // also held by the thread, which may outlive this
  ThreadStarter m_startThread;
  std::thread m_thread;   // begun with the first request
  bool m_inLine = false;  // no thread could be had: each request is synced by its caller
  bool m_hung = false;    // a wait ran out
};

}  // namespace varendal
