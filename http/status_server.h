#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "connection_figures.h"
#include "listen_address.h"
#include "server_limits.h"

namespace varendal {

class StatusBoard;

struct ServerStart {
  bool ok = false;
  QString error;     // what failed and why, e.g. the address in use
  quint16 port = 0;  // the port listened on, the chosen one for port 0
};

// The read-only status server: GET /, /metrics, /api/status and /api/recent from a board,
// on a thread of its own, so that nothing a client does can hold up the thread that feeds
// the board. Between requests it does nothing at all.
class StatusServer {
 public:
  explicit StatusServer(const StatusBoard& board, ServerLimits limits = {},
                        std::function<qint64()> nowMs = {});
  ~StatusServer();
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  // Starts the thread and listens; returns once listening or failed. Once only.
  ServerStart start(const ListenAddress& address);
  // Closes every connection and ends the thread; also done on destruction.
  void stop();

  // Connections open now, and the bytes of their answers waiting in memory for slow readers
  // (from any thread; for tests and status lines).
  int openConnections() const { return m_figures.open.load(std::memory_order_relaxed); }
  qint64 queuedBytes() const { return m_figures.queuedBytes.load(std::memory_order_relaxed); }

 private:
  const StatusBoard& m_board;
  ServerLimits m_limits;
  std::function<qint64()> m_nowMs;
  QThread m_thread;
  std::unique_ptr<QObject> m_anchor;  // lives on m_thread; the servers are its children
  ConnectionFigures m_figures;
};

}  // namespace varendal
