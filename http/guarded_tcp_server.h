#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>
#include <optional>

#include "connection_figures.h"
#include "request_guard.h"
#include "server_limits.h"

class QTcpSocket;

namespace varendal {

// The listening socket handed to Qt's HTTP server, with the bounds that server lacks: how
// many connections stay open (in all and from one address), how much of a request is taken,
// how long a request, an idle connection or an answer to a slow reader may take, and how much
// of the answers may wait in memory. Each connection's bytes are followed (RequestGuard)
// before the HTTP server reads them; a request past a bound gets its status (414, 431, 413,
// 411, 400, 408) in place of an answer, and the connection is closed. Lives on the server's
// thread.
class GuardedTcpServer : public QTcpServer {
  Q_OBJECT

 public:
  // figures, when given, must outlive the server.
  explicit GuardedTcpServer(const ServerLimits& limits, ConnectionFigures* figures = nullptr,
                            QObject* parent = nullptr);
  ~GuardedTcpServer() override;

  // The HTTP server asks before it answers each whole request on socket: how the answer goes
  // out, or nothing when it must not be answered (past a bound, in which case it has been
  // answered with its status already, or after an answer that closes the connection).
  std::optional<RequestForm> admit(QTcpSocket* socket);

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  struct Connection {
    Connection(const ServerLimits& limits, const QHostAddress& from)
        : guard(limits.maxHeadBytes, limits.maxBodyBytes), peer(from) {}
    RequestGuard guard;
    QHostAddress peer;
    qint64 unread = 0;     // bytes the HTTP server left in the socket's buffer
    qint64 queued = 0;     // answer bytes in the socket's buffer, as last counted
    quint64 admitted = 0;  // whole requests the HTTP server asked about
    quint64 lastTurn = 0;  // the server's count of arrivals at this one's last: orders idleness
    qint64 lastActivityMs = 0;
    qint64 requestStartMs = -1;
    qint64 writePendingSinceMs = -1;
    qint64 closingSinceMs = -1;
    bool closesAfterAnswer = false;
  };

  qint64 nowMs() const { return m_clock.elapsed(); }
  void touch(Connection& connection);
  bool makeRoom(const QHostAddress& peer);
  bool closeIdlest(const QHostAddress* peer);
  void refuse(QTcpSocket* socket);
  void beforeHttpServerReads(QTcpSocket* socket);
  void afterHttpServerRead(QTcpSocket* socket);
  void countQueued(QTcpSocket* socket);
  void keepQueuedBound();
  void closeWith(QTcpSocket* socket, Connection& connection, int status);
  void drop(QTcpSocket* socket);
  void forget(QTcpSocket* socket);
  void sweep();
  void publish();
  void giveBackFreedMemory();

  ServerLimits m_limits;
  QElapsedTimer m_clock;
  QHash<QTcpSocket*, Connection> m_connections;
  quint64 m_turns = 0;
  qint64 m_queued = 0;           // the sum of every connection's queued
  qint64 m_queuedSinceTrim = 0;  // the most queued since memory was last given back
  bool m_trimPending = false;
  int m_refusing = 0;
  ConnectionFigures* m_figures;
  QTimer m_sweep;  // runs only while a connection is open
};

}  // namespace varendal
