#pragma once

#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "connection_figures.h"
#include "listen_address.h"
#include "page_server.h"
#include "server_limits.h"

namespace varendal {

class StatusBoard;

// The read-only status server: GET /, /metrics, /api/status and /api/recent from a board,
// on a thread of its own, so that nothing a client does can hold up the thread that feeds
// the board. Between requests it does nothing at all.
class StatusServer : public PageServer {
 public:
  explicit StatusServer(const StatusBoard& board, ServerLimits limits = {},
                        std::function<qint64()> nowMs = {});
  ~StatusServer() override;
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  // Starts the thread and listens; returns once listening or failed. Once only.
  ServerStart start(const ListenAddress& address) override;
  // Closes every connection and ends the thread; also done on destruction.
  void stop() override;

  // Connections open now, and the bytes of their answers waiting in memory for slow readers
  // (from any thread; for tests and status lines).
  int openConnections() const { return m_figures.open.load(std::memory_order_relaxed); }
  qint64 queuedBytes() const { return m_figures.queuedBytes.load(std::memory_order_relaxed); }

  // The server linked into the program itself (the window's, tests').
  static PageServerFactory linked();

 private:
  const StatusBoard& m_board;
  ServerLimits m_limits;
  std::function<qint64()> m_nowMs;
  QThread m_thread;
  std::unique_ptr<QObject> m_anchor;  // lives on m_thread; the servers are its children
  ConnectionFigures m_figures;
};

}  // namespace varendal
