#pragma once

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <vector>

namespace varendal {

// A loopback TCP relay to a port of the test's own, which the test can cut: an outage of the
// broker as one client sees it, while every other client stays connected. Runs on the test's
// event loop.
class TcpCutProxy : public QObject {
  Q_OBJECT

 public:
  explicit TcpCutProxy(quint16 targetPort);
  ~TcpCutProxy() override;

  quint16 port() const { return m_server.serverPort(); }
  // Closed: every relayed connection is dropped and new ones are closed at once.
  void setOpen(bool open);
  int accepted() const { return m_accepted; }

 private:
  struct Pair {
    QTcpSocket* client;
    QTcpSocket* target;
  };
  void onNewConnection();
  void drop(QTcpSocket* client);

  quint16 m_targetPort;
  QTcpServer m_server;
  std::vector<Pair> m_pairs;
  bool m_open = true;
  int m_accepted = 0;
};

}  // namespace varendal
