#include "service_notifier.h"

#include <unistd.h>

#include <algorithm>

#include "notify_socket.h"

namespace varendal {

ServiceNotifier::ServiceNotifier(QObject* parent) : QObject(parent), m_watchdog(this) {
  m_socket = qgetenv("NOTIFY_SOCKET");
  m_listening = !m_socket.isEmpty();
  // Not unset: a reload or a child must find the same variables.
  const auto period =
      watchdogPeriod(qgetenv("WATCHDOG_USEC"), qgetenv("WATCHDOG_PID"), long(::getpid()));
  if (m_listening && period) {
    // Twice in each period, as sd_watchdog_enabled(3) advises.
    m_watchdog.setInterval(int(std::max<std::int64_t>(period->count() / 2000, 1)));
    connect(&m_watchdog, &QTimer::timeout, this, [this] { send("WATCHDOG=1"); });
    m_watchdog.start();
  }
}

void ServiceNotifier::ready(const QString& status) { send("READY=1\n" + statusState(status)); }

void ServiceNotifier::status(const QString& status) { send(statusState(status)); }

void ServiceNotifier::stopping() {
  m_watchdog.stop();
  send("STOPPING=1");
}

void ServiceNotifier::send(const QByteArray& state) {
  if (!m_listening) return;
  // A failed notification is no reason to stop recording: systemd tells of a missed READY
  // or watchdog itself.
  (void)sendNotifyDatagram(m_socket, state);
}

QByteArray statusState(const QString& status) {
  QString line = status;
  line.replace(u'\n', u' ');
  return "STATUS=" + line.toUtf8();
}

}  // namespace varendal
