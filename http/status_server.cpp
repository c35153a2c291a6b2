#include "status_server.h"

#include <QDateTime>
#include <QHostAddress>
#include <QMetaObject>

#include "guarded_tcp_server.h"
#include "status_http_server.h"

namespace varendal {

StatusServer::StatusServer(const StatusBoard& board, ServerLimits limits,
                           std::function<qint64()> nowMs)
    : m_board(board),
      m_limits(limits),
      m_nowMs(nowMs ? std::move(nowMs) : [] { return QDateTime::currentMSecsSinceEpoch(); }) {
  m_thread.setObjectName(QStringLiteral("status server"));
}

StatusServer::~StatusServer() { stop(); }

PageServerFactory StatusServer::linked() {
  return [](const StatusBoard& board) { return std::make_unique<StatusServer>(board); };
}

ServerStart StatusServer::start(const ListenAddress& address) {
  if (m_thread.isRunning() || m_anchor) return {false, QStringLiteral("already started"), 0};
  m_anchor = std::make_unique<QObject>();
  m_anchor->moveToThread(&m_thread);
  m_thread.start();

  ServerStart result;
  QMetaObject::invokeMethod(
      m_anchor.get(),
      [&] {
        auto* http = new StatusHttpServer(m_board, m_nowMs, m_anchor.get());
        auto* tcp = new GuardedTcpServer(m_limits, &m_figures, http);
        if (!tcp->listen(QHostAddress(address.host), address.port)) {
          result.error =
              QStringLiteral("cannot listen on %1: %2").arg(address.text(), tcp->errorString());
          delete http;
          return;
        }
        http->setAdmission([tcp](QTcpSocket* socket) { return tcp->admit(socket); });
        http->bind(tcp);  // takes tcp as its child
        result.ok = true;
        result.port = tcp->serverPort();
      },
      Qt::BlockingQueuedConnection);
  if (!result.ok) stop();
  return result;
}

void StatusServer::stop() {
  if (!m_anchor) return;
  if (m_thread.isRunning()) {
    // The servers and their sockets go on their own thread.
    QMetaObject::invokeMethod(
        m_anchor.get(), [this] { qDeleteAll(m_anchor->children()); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
  }
  // The anchor belongs to the other thread, so it is deleted only once wait() has seen that thread
  // end. Being null then makes a second stop() do nothing.
  m_anchor.reset();
}

}  // namespace varendal
