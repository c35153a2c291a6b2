#include "request_guard.h"

#include <algorithm>

namespace varendal {

namespace {

bool isBlank(char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\v'; }

}  // namespace

RequestGuard::Verdict RequestGuard::feed(QByteArrayView bytes) {
  qsizetype i = 0;
  while (m_verdict == Verdict::Fine && i < bytes.size()) {
    if (m_state == State::Body) {
      // Body bytes are counted, not kept: with 10 left and 4 here, 6 remain for the next call.
      // Bytes past the body start the next head.
      const qint64 taken = std::min<qint64>(m_bodyLeft, bytes.size() - i);
      m_bodyLeft -= taken;
      i += taken;
      if (m_bodyLeft == 0) m_state = State::Head;
      continue;
    }
    const char c = bytes[i++];
    // Blank bytes between requests are skipped, as the server's parser skips them.
    if (m_head.isEmpty() && isBlank(c)) continue;
    m_head += c;
    if (c == '\n' && (m_head.endsWith("\n\r\n") || m_head.endsWith("\n\n"))) {
      headDone();
    } else if (m_head.size() > m_maxHead) {
      // Without a line feed the request line is still running. This request is not yet in
      // m_requests, hence the + 1.
      m_verdict = m_head.contains('\n') ? Verdict::HeadTooLarge : Verdict::UriTooLong;
      m_offending = m_requests + 1;
    }
  }
  return m_verdict;
}

RequestForm RequestGuard::takeForm() {
  if (m_forms.empty()) return {};
  const RequestForm form = m_forms.front();
  m_forms.pop_front();
  return form;
}

void RequestGuard::headDone() {
  ++m_requests;
  qint64 length = 0;
  bool lengthSeen = false;
  bool chunked = false;
  bool closeToken = false;
  bool keepAliveToken = false;
  const QList<QByteArray> lines = m_head.split('\n');
  const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
  const bool http10 = requestLine.last() == "HTTP/1.0";
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = line.first(colon).trimmed().toLower();
    const QByteArray value = line.sliced(colon + 1).trimmed().toLower();
    if (name == "content-length") {
      bool ok = false;
      const qint64 n = value.toLongLong(&ok);
      if (!ok || n < 0 || (lengthSeen && n != length)) {
        m_forms.push_back({});
        m_verdict = Verdict::Malformed;
        m_offending = m_requests;
        return;
      }
      length = n;
      lengthSeen = true;
    } else if (name == "transfer-encoding") {
      chunked = chunked || value.contains("chunked");
    } else if (name == "connection") {
      for (const QByteArray& token : value.split(',')) {
        closeToken = closeToken || token.trimmed() == "close";
        keepAliveToken = keepAliveToken || token.trimmed() == "keep-alive";
      }
    }
  }
  RequestForm form;
  form.headOnly = requestLine.first() == "HEAD";
  form.closeAfter = closeToken || (http10 && !keepAliveToken);
  form.keepAliveSaid = http10 && !form.closeAfter;
  m_forms.push_back(form);
  m_head.clear();
  if (chunked || length > m_maxBody) {
    m_verdict = chunked ? Verdict::BodyNotTaken : Verdict::BodyTooLarge;
    m_offending = m_requests;
  } else if (length > 0) {
    m_state = State::Body;
    m_bodyLeft = length;
  }
}

}  // namespace varendal
