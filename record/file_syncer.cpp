#include "file_syncer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace varendal {

FileSyncer::FileSyncer()
    : FileSyncer([](std::function<void()> run) { return std::thread(std::move(run)); }) {}

FileSyncer::FileSyncer(ThreadStarter startThread) : m_startThread(std::move(startThread)) {}

FileSyncer::~FileSyncer() {
  {
    const std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void FileSyncer::request(int fd, Kind kind, const QString& path) {
  std::unique_lock lock(m_mutex);
  // The waiting request syncs everything written before it runs, this too.
  if (std::any_of(m_queue.begin(), m_queue.end(),
                  [&](const Request& r) { return r.kind == kind && r.path == path; })) {
    lock.unlock();
    ::close(fd);
    return;
  }
  if (!m_thread.joinable() && !m_inLine) {
    try {
      m_thread = m_startThread([this] { run(); });
    } catch (const std::system_error& e) {
      // The record goes on without a thread of its own; its syncs then cost the caller time.
      m_inLine = true;
      if (!m_failure)
        m_failure = Failure{QStringLiteral("no thread for the record's syncs"), e.code().value()};
    }
  }
  if (m_inLine) {
    lock.unlock();
    const int error = syncNow({fd, kind, path});
    lock.lock();
    if (error != 0 && !m_failure) m_failure = Failure{path, error};
    return;
  }
  m_queue.push_back({fd, kind, path});
  lock.unlock();
  m_wake.notify_one();
}

void FileSyncer::fail(const QString& path, int error) {
  const std::lock_guard lock(m_mutex);
  if (!m_failure) m_failure = Failure{path, error};
}

void FileSyncer::waitIdle() {
  std::unique_lock lock(m_mutex);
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
    if (m_queue.empty()) return;  // stopped with nothing left
    const Request request = std::move(m_queue.front());
    m_queue.pop_front();
    m_busy = true;
    lock.unlock();
    const int error = syncNow(request);
    lock.lock();
    m_busy = false;
    if (error != 0 && !m_failure) m_failure = Failure{request.path, error};
    if (m_queue.empty()) m_idle.notify_all();
  }
}

int FileSyncer::syncNow(const Request& request) {
  const int result = request.kind == Kind::Data ? ::fdatasync(request.fd) : ::fsync(request.fd);
  // A filesystem that cannot sync a folder (EINVAL) keeps its names its own way.
  const int error = result == 0 || (request.kind == Kind::Folder && errno == EINVAL) ? 0 : errno;
  ::close(request.fd);
  return error;
}

}  // namespace varendal
