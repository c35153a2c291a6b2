#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "wait_for.h"

namespace varendal {

QByteArray HttpReply::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key == name.toLower()) return value;
  }
  return {};
}

HttpConnection::HttpConnection(quint16 port, int receiveBufferBytes, const char* from) {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return;
  if (receiveBufferBytes > 0) {
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
  }
  timeval timeout{kWaitMs / 1000, 0};
  ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (from) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      ::close(m_fd);
      m_fd = -1;
      return;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

HttpConnection::~HttpConnection() {
  if (m_fd >= 0) ::close(m_fd);
}

bool HttpConnection::send(const QByteArray& bytes) {
  qsizetype sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test process.
    const ssize_t n = ::send(m_fd, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

bool HttpConnection::fill() {
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    m_buffer.append(chunk, n);
    return true;
  }
}

std::optional<HttpReply> HttpConnection::reply(bool headOnly) {
  qsizetype headEnd;
  while ((headEnd = m_buffer.indexOf("\r\n\r\n")) < 0) {
    if (!fill()) return std::nullopt;
  }
  HttpReply reply;
  const QList<QByteArray> lines = m_buffer.first(headEnd).split('\n');
  const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
  if (statusLine.size() < 2) return std::nullopt;
  reply.status = statusLine[1].toInt();
  qsizetype length = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = lines[i].first(colon).trimmed().toLower();
    const QByteArray value = lines[i].sliced(colon + 1).trimmed();
    reply.headers.append({name, value});
    if (name == "content-length") length = value.toLongLong();
  }
  m_buffer.remove(0, headEnd + 4);
  if (headOnly) return reply;
  while (m_buffer.size() < length) {
    if (!fill()) return std::nullopt;
  }
  reply.body = m_buffer.first(length);
  m_buffer.remove(0, length);
  return reply;
}

bool HttpConnection::waitForClose() {
  while (fill()) m_buffer.clear();
  // fill() also ends on a time-out; only a real end of stream or a reset counts.
  char c;
  // After a time-out the socket is still open and this gives EAGAIN; MSG_DONTWAIT avoids a second
  // full wait.
  const ssize_t n = ::recv(m_fd, &c, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

QByteArray HttpConnection::read(qsizetype n) {
  if (!m_buffer.isEmpty()) {
    const QByteArray part = m_buffer.first(std::min(n, m_buffer.size()));
    m_buffer.remove(0, part.size());
    return part;
  }
  // Straight from the kernel, no more than asked: a slow reader leaves the rest there.
  QByteArray part(n, Qt::Uninitialized);
  ssize_t got;
  do {
    got = ::recv(m_fd, part.data(), n, 0);
  } while (got < 0 && errno == EINTR);
  // An error or time-out leaves got at -1, which becomes an empty array, the same as a close.
  part.resize(std::max<ssize_t>(got, 0));
  return part;
}

std::optional<HttpReply> httpRequest(quint16 port, const QByteArray& request) {
  HttpConnection connection(port);
  if (!connection.isOpen() || !connection.send(request)) return std::nullopt;
  return connection.reply();
}

std::optional<HttpReply> httpGet(quint16 port, const QByteArray& path) {
  return httpRequest(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

}  // namespace varendal
