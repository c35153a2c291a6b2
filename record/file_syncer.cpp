/*
 * Runs fdatasync and fsync for queued descriptors on one background thread. m_mutex guards the
 * queue, the flags and the first failure; m_wake tells the thread of work or of the stop, and
 * m_idle tells waitIdle() that the work is done.
 */
#include "file_syncer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace varendal {

FileSyncer::~FileSyncer() {
  {
    const std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void FileSyncer::request(int fd, Kind kind, const QString& path) {
  bool covered = false;
  {
    const std::lock_guard lock(m_mutex);
    // Only requests still in the queue count as cover. One that run() has taken out may have begun
    // its sync before the latest write.
    covered = std::any_of(m_queue.begin(), m_queue.end(),
                          [&](const Request& r) { return r.kind == kind && r.path == path; });
    if (!covered) {
      m_queue.push_back({fd, kind, path});
      if (!m_thread.joinable()) m_thread = std::thread(&FileSyncer::run, this);
    }
  }
  // The waiting request syncs everything written before it runs, this too.
  if (covered) {
    ::close(fd);
    return;
  }
  m_wake.notify_one();
}

void FileSyncer::fail(const QString& path, int error) {
  const std::lock_guard lock(m_mutex);
  if (!m_failure) m_failure = Failure{path, error};
}

void FileSyncer::waitIdle() {
  std::unique_lock lock(m_mutex);
  // m_busy covers the request already off the queue but not yet synced.
  m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

std::optional<FileSyncer::Failure> FileSyncer::takeFailure() {
  const std::lock_guard lock(m_mutex);
  return std::exchange(m_failure, std::nullopt);
}

void FileSyncer::run() {
  std::unique_lock lock(m_mutex);
  while (true) {
    m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
    // A stop with requests still queued goes on through them first.
    if (m_queue.empty()) return;  // stopped with nothing left
    const Request request = std::move(m_queue.front());
    m_queue.pop_front();
    m_busy = true;
    // The lock is let go during the sync, or request() would wait for the disk.
    lock.unlock();
    const int result = request.kind == Kind::Data ? ::fdatasync(request.fd) : ::fsync(request.fd);
    // A filesystem that cannot sync a folder (EINVAL) keeps its names its own way.
    const int error = result == 0 || (request.kind == Kind::Folder && errno == EINVAL) ? 0 : errno;
    ::close(request.fd);
    lock.lock();
    m_busy = false;
    if (error != 0 && !m_failure) m_failure = Failure{request.path, error};
    if (m_queue.empty()) m_idle.notify_all();
  }
}

}  // namespace varendal
