#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <optional>

namespace varendal {

// A plain blocking HTTP client on loopback for the server's tests: raw bytes out, one reply
// parsed back. Every wait is bounded by kWaitMs, so a server that never answers fails the
// test instead of hanging it.
struct HttpReply {
  int status = 0;
  QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
  QByteArray body;
  QByteArray header(const QByteArray& name) const;
};

class HttpConnection {
 public:
  // receiveBufferBytes: the kernel's receive buffer, small for a client that reads slowly;
  // from: the loopback address it comes from (127.0.0.1 unless told), for another client.
  explicit HttpConnection(quint16 port, int receiveBufferBytes = 0, const char* from = nullptr);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool isOpen() const { return m_fd >= 0; }
  int fd() const { return m_fd; }
  bool send(const QByteArray& bytes);
  // The next reply, or nothing when the server closed or said nothing in time. headOnly: the
  // reply to HEAD, whose Content-Length tells a body that is not sent.
  std::optional<HttpReply> reply(bool headOnly = false);
  // Whether the server closed the connection (reads what is left first).
  bool waitForClose();
  // Up to n bytes of what comes, unparsed; empty on close.
  QByteArray read(qsizetype n);

 private:
  bool fill();  // reads more into m_buffer; false on close, error or time-out
  int m_fd = -1;
  QByteArray m_buffer;
};

// One request on a connection of its own.
std::optional<HttpReply> httpRequest(quint16 port, const QByteArray& request);
std::optional<HttpReply> httpGet(quint16 port, const QByteArray& path);

}  // namespace varendal
