#include "removal_watch.h"

#include <sys/inotify.h>
#include <unistd.h>
#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace varendal {

// One inotify instance for the watches of a thread, so that its event loop waits on one more
// descriptor however many files are open.
class RemovalReports {
 public:
  // The thread's own, made at the first call; nullptr without an event loop or inotify.
  static std::shared_ptr<RemovalReports> forThisThread() {
    thread_local std::weak_ptr<RemovalReports> current;
    if (auto reports = current.lock()) return reports;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return nullptr;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    auto reports = std::make_shared<RemovalReports>(fd, dispatcher);
    current = reports;
    return reports;
  }

  RemovalReports(int fd, QAbstractEventDispatcher* dispatcher)
      : m_fd(fd), m_notifier(fd, QSocketNotifier::Read) {
    QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] { read(); });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &m_notifier, [this] {
      for (const auto& [wd, watch] : m_watches) watch->awake();
    });
  }
  ~RemovalReports() {
    m_notifier.setEnabled(false);
    ::close(m_fd);
  }

  int add(int fd, RemovalWatch* watch) {
    // The open file itself, not whatever its name may point to by now.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const int wd = ::inotify_add_watch(m_fd, self.constData(), IN_ATTRIB);
    if (wd >= 0) m_watches.emplace_back(wd, watch);
    return wd;
  }
  void remove(int wd) {
    // A report still queued for it is read and dropped by its number.
    ::inotify_rm_watch(m_fd, wd);
    std::erase_if(m_watches, [wd](const auto& entry) { return entry.first == wd; });
  }

 private:
  void read() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        for (const auto& [wd, watch] : m_watches)
          if (wd == event->wd) watch->reported();
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
  }

  int m_fd;
  QSocketNotifier m_notifier;
  std::vector<std::pair<int, RemovalWatch*>> m_watches;
};

RemovalWatch::RemovalWatch() = default;

RemovalWatch::~RemovalWatch() { stop(); }

bool RemovalWatch::watch(int fd, const qint64* size) {
  stop();
  m_size = size;
  m_safe = m_atWake = *size;
  m_mayBeGone = true;
  m_reported = false;
  if (!m_reports) m_reports = RemovalReports::forThisThread();
  if (!m_reports) return false;
  m_watch = m_reports->add(fd, this);
  return m_watch >= 0;
}

void RemovalWatch::stop() {
  if (m_watch >= 0) m_reports->remove(m_watch);
  m_watch = -1;
  m_size = nullptr;
}

void RemovalWatch::confirm() {
  m_mayBeGone = false;
  if (m_size) m_safe = m_atWake = std::max(m_safe, *m_size);
}

void RemovalWatch::reported() {
  m_mayBeGone = true;
  m_reported = true;
}

// A wait went by since the last wake without a report: what the file held then had a name.
void RemovalWatch::awake() {
  if (!m_size) return;
  if (!m_mayBeGone && !m_reported) m_safe = std::max(m_safe, m_atWake);
  m_reported = false;
  m_atWake = *m_size;
}

}  // namespace varendal
