#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <functional>
#include <optional>

#include "request_guard.h"

class QHttpServerRequest;
class QTcpSocket;

namespace varendal {

class StatusBoard;

// The answers: a fixed table of paths, each read-only, none naming a file or taking a path
// from the request. GET and HEAD only (405 otherwise), 404 for anything else. Lives on the server's
// thread; each answer formats one snapshot of the board and nothing more.
class StatusHttpServer : public QAbstractHttpServer {
  Q_OBJECT

 public:
  StatusHttpServer(const StatusBoard& board, std::function<qint64()> nowMs,
                   QObject* parent = nullptr);

  // Asked before each request is answered: how the answer goes out, or nothing when it must
  // not be answered (it was answered already, or the connection is closing).
  using Admission = std::function<std::optional<RequestForm>(QTcpSocket*)>;
  void setAdmission(Admission admit) { m_admit = std::move(admit); }

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  struct Answer {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    bool page = false;  // gets the page's content security policy
  };

  Answer answer(const QHttpServerRequest& request) const;
  Answer recent(const QHttpServerRequest& request) const;

  const StatusBoard& m_board;
  std::function<qint64()> m_nowMs;
  Admission m_admit;
  QByteArray m_pageHtml;
  QByteArray m_pageCss;
  QByteArray m_pageJs;
};

}  // namespace varendal
