#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>
#include <deque>

namespace varendal {

// How the answer to one whole request goes out.
struct RequestForm {
  bool headOnly = false;       // HEAD: the answer's head, without its body
  bool closeAfter = false;     // "Connection: close", or HTTP/1.0 without keep-alive
  bool keepAliveSaid = false;  // an HTTP/1.0 client asked to keep the connection
};

// Follows the requests in a connection's bytes as they arrive, only as far as needed to
// bound them: where each head ends, how long its body is. It never parses what is asked.
class RequestGuard {
 public:
  enum class Verdict {
    Fine,
    UriTooLong,    // the request line alone passes the head limit (414)
    HeadTooLarge,  // the header fields pass it (431)
    BodyTooLarge,  // a Content-Length past the body limit (413)
    BodyNotTaken,  // a chunked body, which nothing here reads (411)
    Malformed,     // a Content-Length that is no number, or two that differ (400)
  };

  RequestGuard(qint64 maxHeadBytes, qint64 maxBodyBytes)
      : m_maxHead(maxHeadBytes), m_maxBody(maxBodyBytes) {}

  // The next bytes of the connection. Once not Fine, the verdict stays.
  Verdict feed(QByteArrayView bytes);
  Verdict verdict() const { return m_verdict; }
  // Some of a request has come but not all of it.
  bool inRequest() const { return m_state == State::Body || !m_head.isEmpty(); }
  // The form of the oldest whole request not yet taken, in the order they came; the
  // plain form when there is none.
  RequestForm takeForm();
  // Requests whose head was whole, counted from 1.
  quint64 requestsSeen() const { return m_requests; }
  // The number (from 1) of the request that got the verdict.
  quint64 offendingRequest() const { return m_offending; }

 private:
  enum class State { Head, Body };

  void headDone();

  qint64 m_maxHead;
  qint64 m_maxBody;
  State m_state = State::Head;
  QByteArray m_head;
  qint64 m_bodyLeft = 0;
  std::deque<RequestForm> m_forms;  // at most what the socket buffers ahead of the parser
  quint64 m_requests = 0;
  quint64 m_offending = 0;
  Verdict m_verdict = Verdict::Fine;
};

}  // namespace varendal
