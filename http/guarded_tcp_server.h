#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QTcpServer>
#include <QTimer>
#include <atomic>

#include "request_guard.h"
#include "server_limits.h"

class QTcpSocket;

namespace varendal {

// The listening socket handed to Qt's HTTP server, with the bounds that server lacks: how
// many connections stay open, how much of a request is taken, how long a request, an idle
// connection or an answer to a slow reader may take. Each connection's bytes are followed
// (RequestGuard) before the HTTP server reads them; a request past a bound gets its status
// (414, 431, 413, 411, 400, 408) in place of an answer, and the connection is closed. Lives
// on the server's thread.
class GuardedTcpServer : public QTcpServer {
  Q_OBJECT

 public:
  // open, when given, is kept at the number of connections handed to the HTTP server and
  // not yet closed, for other threads to read; it must outlive the server.
  explicit GuardedTcpServer(const ServerLimits& limits, std::atomic<int>* open = nullptr,
                            QObject* parent = nullptr);
  ~GuardedTcpServer() override;

  // The HTTP server asks before it answers each whole request on socket: false when the
  // request is past a bound, in which case it has been answered with its status already and
  // the connection is closing.
  bool admit(QTcpSocket* socket);

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  struct Connection {
    explicit Connection(const ServerLimits& limits)
        : guard(limits.maxHeadBytes, limits.maxBodyBytes) {}
    RequestGuard guard;
    qint64 unread = 0;     // bytes the HTTP server left in the socket's buffer
    quint64 admitted = 0;  // whole requests the HTTP server asked about
    qint64 lastActivityMs = 0;
    qint64 requestStartMs = -1;
    qint64 writePendingSinceMs = -1;
    qint64 closingSinceMs = -1;
  };

  qint64 nowMs() const { return m_clock.elapsed(); }
  bool makeRoom();
  void refuse(qintptr descriptor);
  void beforeHttpServerReads(QTcpSocket* socket);
  void afterHttpServerRead(QTcpSocket* socket);
  void closeWith(QTcpSocket* socket, Connection& connection, int status);
  void forget(QTcpSocket* socket);
  void sweep();
  void countOpen();

  ServerLimits m_limits;
  QElapsedTimer m_clock;
  QHash<QTcpSocket*, Connection> m_connections;
  int m_refusing = 0;
  std::atomic<int>* m_open;
  QTimer m_sweep;  // runs only while a connection is open
};

}  // namespace varendal
