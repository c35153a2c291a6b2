/*
 * Relays bytes between a loopback client and a socket of its own to the target port, driven by Qt
 * signals. A pair stays in m_pairs until drop() removes it, whether one side disconnected or
 * setOpen(false) cut them all.
 */
#include "tcp_cut_proxy.h"

#include <QHostAddress>
#include <algorithm>

namespace varendal {

TcpCutProxy::TcpCutProxy(quint16 targetPort) : m_targetPort(targetPort) {
  // Port 0 lets the system pick a free port, which port() then reports.
  m_server.listen(QHostAddress::LocalHost, 0);
  connect(&m_server, &QTcpServer::newConnection, this, &TcpCutProxy::onNewConnection);
}

// Drops the pairs while m_pairs still exists; sockets destroyed later would otherwise signal
// drop() on a dead vector.
TcpCutProxy::~TcpCutProxy() { setOpen(false); }

void TcpCutProxy::setOpen(bool open) {
  m_open = open;
  if (open) return;
  while (!m_pairs.empty()) drop(m_pairs.back().client);
}

void TcpCutProxy::onNewConnection() {
  while (QTcpSocket* client = m_server.nextPendingConnection()) {
    if (!m_open) {
      client->abort();
      client->deleteLater();
      continue;
    }
    ++m_accepted;
    auto* target = new QTcpSocket(this);
    m_pairs.push_back({client, target});
    connect(client, &QTcpSocket::readyRead, target,
            [client, target] { target->write(client->readAll()); });
    connect(target, &QTcpSocket::readyRead, client,
            [client, target] { client->write(target->readAll()); });
    // Forwards client bytes still unread once the target is connected, as no further readyRead
    // need come for them.
    connect(target, &QTcpSocket::connected, client,
            [client, target] { target->write(client->readAll()); });
    connect(client, &QTcpSocket::disconnected, this, [this, client] { drop(client); });
    connect(target, &QTcpSocket::disconnected, this, [this, client] { drop(client); });
    target->connectToHost(QHostAddress::LocalHost, m_targetPort);
  }
}

void TcpCutProxy::drop(QTcpSocket* client) {
  const auto found = std::find_if(m_pairs.begin(), m_pairs.end(),
                                  [client](const Pair& p) { return p.client == client; });
  if (found == m_pairs.end()) return;
  // A copy, because erase() invalidates the iterator.
  const Pair pair = *found;
  m_pairs.erase(found);
  // abort() can emit disconnected, so the signals to this go first and drop() is not entered
  // again.
  pair.client->disconnect(this);
  pair.target->disconnect(this);
  pair.client->abort();
  pair.target->abort();
  pair.client->deleteLater();
  pair.target->deleteLater();
}

}  // namespace varendal
