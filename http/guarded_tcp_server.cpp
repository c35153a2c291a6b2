#include "guarded_tcp_server.h"

#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QPointer>
#include <QTcpSocket>
#include <vector>

namespace varendal {

namespace {

QByteArray statusText(int status) {
  switch (status) {
    case 400:
      return "400 Bad Request";
    case 408:
      return "408 Request Timeout";
    case 411:
      return "411 Length Required";
    case 413:
      return "413 Payload Too Large";
    case 414:
      return "414 URI Too Long";
    case 431:
      return "431 Request Header Fields Too Large";
    default:
      return "503 Service Unavailable";
  }
}

QByteArray closingAnswer(int status) {
  const QByteArray text = statusText(status);
  const QByteArray body = text + "\n";
  return "HTTP/1.1 " + text +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

int statusOf(RequestGuard::Verdict verdict) {
  switch (verdict) {
    case RequestGuard::Verdict::UriTooLong:
      return 414;
    case RequestGuard::Verdict::HeadTooLarge:
      return 431;
    case RequestGuard::Verdict::BodyTooLarge:
      return 413;
    case RequestGuard::Verdict::BodyNotTaken:
      return 411;
    case RequestGuard::Verdict::Malformed:
      return 400;
    case RequestGuard::Verdict::Fine:
      break;
  }
  return 400;
}

// Past this much freed since the last time, the freed pages go back to the system: glibc
// keeps them otherwise, and a burst of large answers would stay in the station's memory.
constexpr qint64 kGiveBackBytes = 4 * 1024 * 1024;

}  // namespace

GuardedTcpServer::GuardedTcpServer(const ServerLimits& limits, ConnectionFigures* figures,
                                   QObject* parent)
    : QTcpServer(parent), m_limits(limits), m_figures(figures) {
  m_clock.start();
  m_sweep.setInterval(1000);
  connect(&m_sweep, &QTimer::timeout, this, &GuardedTcpServer::sweep);
}

GuardedTcpServer::~GuardedTcpServer() {
  // The sockets are our children and go after us; their signals must not reach this table.
  for (auto it = m_connections.keyBegin(); it != m_connections.keyEnd(); ++it) {
    (*it)->disconnect(this);
  }
  m_connections.clear();
  m_queued = 0;
  publish();
}

void GuardedTcpServer::publish() {
  if (!m_figures) return;
  m_figures->open.store(static_cast<int>(m_connections.size()), std::memory_order_relaxed);
  m_figures->queuedBytes.store(m_queued, std::memory_order_relaxed);
}

void GuardedTcpServer::touch(Connection& connection) {
  // Milliseconds tie between connections that come together; the count never does.
  connection.lastTurn = ++m_turns;
  connection.lastActivityMs = nowMs();
}

void GuardedTcpServer::incomingConnection(qintptr descriptor) {
  auto* socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    ::close(static_cast<int>(descriptor));
    return;
  }
  const QHostAddress peer = socket->peerAddress();
  if (!makeRoom(peer)) {
    refuse(socket);
    return;
  }
  // With Qt's parser keeping a request's bytes until it is whole, this also bounds what one
  // request can hold.
  socket->setReadBufferSize(m_limits.readBufferBytes);
  Connection connection(m_limits, peer);
  touch(connection);
  m_connections.insert(socket, connection);
  publish();

  // Slots run in the order they were connected: ours, the HTTP server's (connected as the
  // connection is handed over), ours again.
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] { beforeHttpServerReads(socket); });
  addPendingConnection(socket);
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] { afterHttpServerRead(socket); });
  connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { countQueued(socket); });
  connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
  connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
  if (hasPendingConnections()) {
    // Nothing took it: no HTTP server is bound.
    nextPendingConnection();
    socket->abort();
    socket->deleteLater();
  }
  if (!m_sweep.isActive()) m_sweep.start();
}

bool GuardedTcpServer::makeRoom(const QHostAddress& peer) {
  int fromPeer = 0;
  for (const Connection& c : std::as_const(m_connections)) {
    if (c.peer == peer) ++fromPeer;
  }
  // One address may not take every connection: past its share its own idlest goes.
  if (fromPeer >= m_limits.maxConnectionsPerPeer && !closeIdlest(&peer)) return false;
  if (m_connections.size() >= m_limits.maxConnections && !closeIdlest(nullptr)) return false;
  return true;
}

bool GuardedTcpServer::closeIdlest(const QHostAddress* peer) {
  // The connection idle the longest, from peer when given. One with an answer still going
  // out is left alone, and so is one with a request under way, unless that request has
  // taken longer than any client sending whole requests would: then the slowest one goes.
  const qint64 now = nowMs();
  QTcpSocket* idlest = nullptr;
  quint64 oldest = 0;
  QTcpSocket* slowest = nullptr;
  qint64 slowestStartMs = 0;
  for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
    const Connection& c = it.value();
    if ((peer && c.peer != *peer) || c.closingSinceMs >= 0 || c.closesAfterAnswer ||
        it.key()->bytesToWrite() > 0) {
      continue;
    }
    if (c.guard.inRequest() || c.unread > 0) {
      if (c.requestStartMs >= 0 && now - c.requestStartMs > m_limits.slowRequestMs &&
          (!slowest || c.requestStartMs < slowestStartMs)) {
        slowest = it.key();
        slowestStartMs = c.requestStartMs;
      }
    } else if (!idlest || c.lastTurn < oldest) {
      idlest = it.key();
      oldest = c.lastTurn;
    }
  }
  if (idlest) {
    forget(idlest);
    idlest->disconnectFromHost();
    return true;
  }
  if (!slowest) return false;
  forget(slowest);
  slowest->write(closingAnswer(408));
  slowest->disconnectFromHost();
  QTimer::singleShot(m_limits.closeTimeoutMs, slowest, [slowest] { slowest->abort(); });
  return true;
}

void GuardedTcpServer::refuse(QTcpSocket* socket) {
  // Every connection is busy: say so and close. Past as many refusals under way as
  // connections, the socket is closed at once.
  if (m_refusing >= m_limits.maxConnections) {
    socket->abort();
    delete socket;
    return;
  }
  ++m_refusing;
  connect(socket, &QObject::destroyed, this, [this] { --m_refusing; });
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QTimer::singleShot(m_limits.closeTimeoutMs, socket, [socket] {
    socket->abort();
    socket->deleteLater();
  });
  socket->write(closingAnswer(503));
  socket->disconnectFromHost();
}

void GuardedTcpServer::beforeHttpServerReads(QTcpSocket* socket) {
  const auto it = m_connections.find(socket);
  if (it == m_connections.end()) return;
  Connection& c = it.value();
  const qint64 available = socket->bytesAvailable();
  if (available <= c.unread) return;
  touch(c);
  const QByteArray buffered = socket->peek(available);
  c.guard.feed(QByteArrayView(buffered).sliced(c.unread));
  if (c.guard.inRequest() && c.requestStartMs < 0) c.requestStartMs = c.lastActivityMs;
}

std::optional<RequestForm> GuardedTcpServer::admit(QTcpSocket* socket) {
  const auto it = m_connections.find(socket);
  if (it == m_connections.end()) return RequestForm{};
  Connection& c = it.value();
  ++c.admitted;
  const RequestForm form = c.guard.takeForm();
  // A request pipelined after one whose answer closes the connection is not answered.
  if (c.closingSinceMs >= 0 || c.closesAfterAnswer) return std::nullopt;
  const RequestGuard& guard = c.guard;
  if (guard.verdict() == RequestGuard::Verdict::Fine || c.admitted < guard.offendingRequest()) {
    c.closesAfterAnswer = form.closeAfter;
    return form;
  }
  closeWith(socket, c, statusOf(guard.verdict()));
  return std::nullopt;
}

void GuardedTcpServer::afterHttpServerRead(QTcpSocket* socket) {
  const auto it = m_connections.find(socket);
  if (it == m_connections.end()) return;
  Connection& c = it.value();
  c.unread = socket->bytesAvailable();
  if (!c.guard.inRequest()) c.requestStartMs = -1;
  if (socket->state() != QAbstractSocket::ConnectedState) return;
  if (c.guard.verdict() != RequestGuard::Verdict::Fine) {
    // A request the HTTP server has not finished (a body not sent whole, a head past the
    // bound): answered here, after whatever it answered before it.
    closeWith(socket, c, statusOf(c.guard.verdict()));
    return;
  }
  countQueued(socket);
}

void GuardedTcpServer::countQueued(QTcpSocket* socket) {
  const auto it = m_connections.find(socket);
  if (it == m_connections.end()) return;
  Connection& c = it.value();
  const qint64 queued = socket->bytesToWrite();
  m_queued += queued - c.queued;
  c.queued = queued;
  if (queued > m_limits.maxPendingWriteBytes) {
    drop(socket);
  } else {
    keepQueuedBound();
  }
  if (m_queued > m_queuedSinceTrim) m_queuedSinceTrim = m_queued;
  publish();
  giveBackFreedMemory();
}

void GuardedTcpServer::keepQueuedBound() {
  // Past the bound for all connections together, the one holding the most goes: a client
  // that asks without reading loses its own answers, not the others theirs.
  while (m_queued > m_limits.maxQueuedBytes) {
    QTcpSocket* greediest = nullptr;
    qint64 most = 0;
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
      if (it.value().queued > most) {
        greediest = it.key();
        most = it.value().queued;
      }
    }
    if (!greediest) return;
    drop(greediest);
  }
}

void GuardedTcpServer::closeWith(QTcpSocket* socket, Connection& connection, int status) {
  if (connection.closingSinceMs >= 0) return;
  connection.closingSinceMs = nowMs();
  socket->write(closingAnswer(status));
  socket->disconnectFromHost();
}

void GuardedTcpServer::drop(QTcpSocket* socket) {
  // Whatever it still had to send goes at once, and the HTTP server (our parent once bound)
  // reads no more from it: a read it had queued would find the socket closed.
  forget(socket);
  if (parent()) disconnect(socket, &QTcpSocket::readyRead, parent(), nullptr);
  socket->abort();
}

void GuardedTcpServer::forget(QTcpSocket* socket) {
  const auto it = m_connections.find(socket);
  if (it != m_connections.end()) {
    m_queued -= it.value().queued;
    m_connections.erase(it);
    publish();
    giveBackFreedMemory();
  }
  if (m_connections.isEmpty()) m_sweep.stop();
}

void GuardedTcpServer::giveBackFreedMemory() {
  if (m_trimPending || m_queuedSinceTrim - m_queued < kGiveBackBytes) return;
  m_trimPending = true;
  // After the sockets let go of their buffers.
  QTimer::singleShot(0, this, [this] {
    m_trimPending = false;
    m_queuedSinceTrim = m_queued;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
  });
}

void GuardedTcpServer::sweep() {
  const qint64 now = nowMs();
  // Decided first, done after: closing a socket can take it out of the table.
  std::vector<std::pair<QPointer<QTcpSocket>, int>> actions;  // status; 0 closes, -1 aborts
  for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
    QTcpSocket* socket = it.key();
    Connection& c = it.value();
    const bool writing = socket->bytesToWrite() > 0;
    if (!writing) {
      c.writePendingSinceMs = -1;
    } else if (c.writePendingSinceMs < 0) {
      c.writePendingSinceMs = now;
    }
    if (c.closingSinceMs >= 0) {
      if (now - c.closingSinceMs > m_limits.closeTimeoutMs) actions.emplace_back(socket, -1);
    } else if (writing) {
      if (now - c.writePendingSinceMs > m_limits.writeTimeoutMs) actions.emplace_back(socket, -1);
    } else if (c.requestStartMs >= 0) {
      if (now - c.requestStartMs > m_limits.requestTimeoutMs) actions.emplace_back(socket, 408);
    } else if (now - c.lastActivityMs > m_limits.idleTimeoutMs) {
      actions.emplace_back(socket, 0);
    }
  }
  for (auto& [socket, action] : actions) {
    if (!socket) continue;
    const auto it = m_connections.find(socket.data());
    if (action == -1 || it == m_connections.end()) {
      drop(socket.data());
    } else if (action == 0) {
      forget(socket.data());
      socket->disconnectFromHost();
    } else {
      closeWith(socket.data(), it.value(), action);
    }
  }
}

}  // namespace varendal
