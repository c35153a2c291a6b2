#include "removal_watch.h"

#include <sys/inotify.h>
#include <unistd.h>
#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>

namespace varendal {

RemovalWatch::RemovalWatch() = default;

RemovalWatch::~RemovalWatch() {
  stop();
  m_notifier.reset();
  if (m_inotify >= 0) ::close(m_inotify);
}

bool RemovalWatch::watch(int fd, const qint64* size) {
  stop();
  m_size = size;
  m_safe = m_atWake = *size;
  m_mayBeGone = true;
  m_reported = false;
  QAbstractEventDispatcher* dispatcher =
      QAbstractEventDispatcher::instance(QThread::currentThread());
  if (!dispatcher) return false;
  if (m_inotify < 0) {
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) return false;
    m_notifier = std::make_unique<QSocketNotifier>(m_inotify, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                     [this] { onReport(); });
  }
  // The open file itself, not whatever its name may point to by now.
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
  m_watch = ::inotify_add_watch(m_inotify, self.constData(), IN_ATTRIB);
  if (m_watch < 0) return false;
  m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, m_notifier.get(),
                             [this] { onAwake(); });
  return true;
}

void RemovalWatch::stop() {
  QObject::disconnect(m_awake);
  // A report still queued for the old watch is read and dropped by its number.
  if (m_watch >= 0) ::inotify_rm_watch(m_inotify, m_watch);
  m_watch = -1;
  m_size = nullptr;
}

void RemovalWatch::confirm() {
  m_mayBeGone = false;
  if (m_size) m_safe = m_atWake = std::max(m_safe, *m_size);
}

void RemovalWatch::onReport() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->wd == m_watch && m_watch >= 0) {
        m_mayBeGone = true;
        m_reported = true;
      }
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
}

// A wait went by since the last wake without a report: what the file held then had a name.
void RemovalWatch::onAwake() {
  if (!m_size) return;
  if (!m_mayBeGone && !m_reported) m_safe = std::max(m_safe, m_atWake);
  m_reported = false;
  m_atWake = *m_size;
}

}  // namespace varendal
