#include "service_notifier.h"

#include <systemd/sd-daemon.h>

#include <algorithm>

namespace varendal {

ServiceNotifier::ServiceNotifier(QObject* parent) : QObject(parent), m_watchdog(this) {
  m_listening = qEnvironmentVariableIsSet("NOTIFY_SOCKET");
  std::uint64_t usec = 0;
  // Not unset: a reload or a child must find the same variables.
  if (m_listening && sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
    // Twice in each period, as sd_watchdog_enabled(3) advises.
    m_watchdog.setInterval(int(std::max<std::uint64_t>(usec / 2000, 1)));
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
  (void)sd_notify(0, state.constData());
}

QByteArray statusState(const QString& status) {
  QString line = status;
  line.replace(u'\n', u' ');
  return "STATUS=" + line.toUtf8();
}

}  // namespace varendal
