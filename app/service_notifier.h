#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace varendal {

// Tells systemd how a Type=notify service is: ready once its lines are started, its status
// line, alive. The watchdog is fed by a timer of the thread that makes the notifier, the one
// that polls the ports, so a hung poll stops it and the watchdog restarts the unit. Does
// nothing when no service manager listens (NOTIFY_SOCKET unset).
class ServiceNotifier : public QObject {
  Q_OBJECT

 public:
  explicit ServiceNotifier(QObject* parent = nullptr);

  void ready(const QString& status);
  void status(const QString& status);
  void stopping();
  // The watchdog's feeding interval in ms; 0 when no watchdog is asked for.
  int watchdogIntervalMs() const { return m_watchdog.isActive() ? m_watchdog.interval() : 0; }

 private:
  void send(const QByteArray& state);

  QTimer m_watchdog;
  QByteArray m_socket;  // NOTIFY_SOCKET's address
  bool m_listening = false;
};

// "STATUS=" with the line made fit for one: no line ends.
QByteArray statusState(const QString& status);

}  // namespace varendal
