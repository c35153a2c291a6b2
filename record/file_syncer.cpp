#include "file_syncer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>

namespace varendal {

namespace {

struct Request {
  int fd;
  FileSyncer::Kind kind;
  QString path;
};

// Syncs and closes; the error number, 0 when it worked.
int syncNow(const Request& request) {
  const int result =
      request.kind == FileSyncer::Kind::Data ? ::fdatasync(request.fd) : ::fsync(request.fd);
  // A filesystem that cannot sync a folder (EINVAL) keeps its names its own way.
  const int error =
      result == 0 || (request.kind == FileSyncer::Kind::Folder && errno == EINVAL) ? 0 : errno;
  ::close(request.fd);
  return error;
}

}  // namespace

struct FileSyncer::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<Request> queue;
  std::optional<QString> busyWith;  // the path being synced now
  bool stop = false;
  std::optional<Failure> failure;

  void note(const QString& path, int error) {
    if (error != 0 && !failure) failure = Failure{path, error};
  }

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [this] { return stop || !queue.empty(); });
      if (queue.empty()) return;  // stopped with nothing left
      const Request request = std::move(queue.front());
      queue.pop_front();
      busyWith = request.path;
      lock.unlock();
      const int error = syncNow(request);
      lock.lock();
      busyWith.reset();
      note(request.path, error);
      if (queue.empty()) idle.notify_all();
    }
  }
};

FileSyncer::FileSyncer()
    : FileSyncer([](std::function<void()> run) { return std::thread(std::move(run)); }) {}

FileSyncer::FileSyncer(ThreadStarter startThread)
    : m_shared(std::make_shared<Shared>()), m_startThread(std::move(startThread)) {}

FileSyncer::~FileSyncer() {
  const bool done = waitIdle(kEndWait).empty();
  {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->stop = true;
  }
  m_shared->wake.notify_one();
  if (!m_thread.joinable()) return;
  // A hung disk keeps its thread; the shared state it works on lives as long as it does.
  if (done) {
    m_thread.join();
  } else {
    m_thread.detach();
  }
}

void FileSyncer::request(int fd, Kind kind, const QString& path) {
  Shared& s = *m_shared;
  std::unique_lock lock(s.mutex);
  // The waiting request syncs everything written before it runs, this too.
  if (std::any_of(s.queue.begin(), s.queue.end(),
                  [&](const Request& r) { return r.kind == kind && r.path == path; })) {
    lock.unlock();
    ::close(fd);
    return;
  }
  if (!m_thread.joinable() && !m_inLine) {
    try {
      m_thread = m_startThread([shared = m_shared] { shared->run(); });
    } catch (const std::system_error& e) {
      // The record goes on without a thread of its own; its syncs then cost the caller time.
      m_inLine = true;
      s.note(QStringLiteral("no thread for the record's syncs"), e.code().value());
    }
  }
  if (m_inLine) {
    lock.unlock();
    const int error = syncNow({fd, kind, path});
    lock.lock();
    s.note(path, error);
    return;
  }
  s.queue.push_back({fd, kind, path});
  lock.unlock();
  s.wake.notify_one();
}

void FileSyncer::fail(const QString& path, int error) {
  const std::lock_guard lock(m_shared->mutex);
  m_shared->note(path, error);
}

std::vector<QString> FileSyncer::waitIdle(std::chrono::milliseconds atMost) {
  Shared& s = *m_shared;
  // Once a wait has run out, the disk is not waited for again.
  if (m_hung) atMost = std::chrono::milliseconds(0);
  std::unique_lock lock(s.mutex);
  if (s.idle.wait_for(lock, atMost, [&s] { return s.queue.empty() && !s.busyWith; })) return {};
  m_hung = true;
  std::vector<QString> left;
  if (s.busyWith) left.push_back(*s.busyWith);
  for (const Request& r : s.queue) left.push_back(r.path);
  return left;
}

std::optional<FileSyncer::Failure> FileSyncer::takeFailure() {
  const std::lock_guard lock(m_shared->mutex);
  return std::exchange(m_shared->failure, std::nullopt);
}

}  // namespace varendal
