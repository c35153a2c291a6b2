#include "request_guard.h"

#include <gtest/gtest.h>

#include <vector>

namespace varendal {
namespace {

using Verdict = RequestGuard::Verdict;

struct GuardCase {
  const char* name;
  std::vector<QByteArray> pieces;  // fed one after another
  Verdict verdict;
  bool inRequest;
  quint64 requests;
};

// Both go past the head limit of 128 given to the guards below, one in the request line and one in
// a field, to tell UriTooLong from HeadTooLarge.
const QByteArray kLongPath = "GET /" + QByteArray(200, 'a') + " HTTP/1.1\r\n\r\n";
const QByteArray kLongField = "GET / HTTP/1.1\r\nX: " + QByteArray(200, 'b') + "\r\n\r\n";

// A request counts once its head is complete: half a head gives 0, a body under way gives 1 with
// inRequest still true. In "a small body" the pieces "ab" and "cde" make up the 5 bytes, so the
// GET right behind them is the second request.
const GuardCase kCases[] = {
    {"a plain GET", {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"}, Verdict::Fine, false, 1},
    {"bare line feeds", {"GET / HTTP/1.1\nHost: x\n\n"}, Verdict::Fine, false, 1},
    {"split anywhere",
     {"GET / HT", "TP/1.1\r\nHo", "st: x\r", "\n\r", "\n"},
     Verdict::Fine,
     false,
     1},
    {"half a head", {"GET / HTTP/1.1\r\nHost:"}, Verdict::Fine, true, 0},
    {"blank lines between", {"\r\n\r\nGET / HTTP/1.1\r\n\r\n\r\n"}, Verdict::Fine, false, 1},
    {"two in one piece",
     {"GET / HTTP/1.1\r\n\r\nGET /x HTTP/1.1\r\n\r\n"},
     Verdict::Fine,
     false,
     2},
    {"a small body",
     {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", "cdeGET / HTTP/1.1\r\n\r\n"},
     Verdict::Fine,
     false,
     2},
    {"a body under way",
     {"POST / HTTP/1.1\r\ncontent-length: 5\r\n\r\nab"},
     Verdict::Fine,
     true,
     1},
    {"a body too large",
     {"POST / HTTP/1.1\r\nContent-Length: 10485760\r\n\r\n"},
     Verdict::BodyTooLarge,
     false,
     1},
    {"a chunked body",
     {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"},
     Verdict::BodyNotTaken,
     false,
     1},
    {"a length no number",
     {"POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n"},
     Verdict::Malformed,
     true,
     1},
    {"two lengths",
     {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"},
     Verdict::Malformed,
     true,
     1},
    {"a long path", {kLongPath}, Verdict::UriTooLong, true, 0},
    {"a long field", {kLongField}, Verdict::HeadTooLarge, true, 0},
    {"a head that never ends",
     {"GET / HTTP/1.1\r\n", QByteArray(300, 'c')},
     Verdict::HeadTooLarge,
     true,
     0},
};

TEST(RequestGuard, FollowsRequestsAndTheirBounds) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // At most 128 bytes of head and 16 of body, small enough for short test inputs to exceed.
    RequestGuard guard(128, 16);
    for (const QByteArray& piece : c.pieces) guard.feed(piece);
    EXPECT_EQ(guard.verdict(), c.verdict);
    EXPECT_EQ(guard.inRequest(), c.inRequest);
    EXPECT_EQ(guard.requestsSeen(), c.requests);
  }
}

TEST(RequestGuard, AVerdictStays) {
  RequestGuard guard(128, 16);
  EXPECT_EQ(guard.feed(kLongPath), Verdict::UriTooLong);
  // This request is fine by itself; the earlier verdict must still stand.
  EXPECT_EQ(guard.feed("GET / HTTP/1.1\r\n\r\n"), Verdict::UriTooLong);
}

TEST(RequestGuard, NamesTheOffendingRequest) {
  const QByteArray good = "GET / HTTP/1.1\r\n\r\n";
  // The number starts at 1 and includes the refused request even when its head never completed:
  // one good request before kLongPath gives 2. In the second case a length of 99 exceeds the 16
  // allowed.
  const std::pair<QByteArray, quint64> cases[] = {
      {good + kLongPath, 2},
      {good + good + "POST / HTTP/1.1\r\nContent-Length: 99\r\n\r\n", 3},
      {"POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n", 1},
  };
  for (const auto& [bytes, offending] : cases) {
    SCOPED_TRACE(offending);
    RequestGuard guard(128, 16);
    EXPECT_NE(guard.feed(bytes), Verdict::Fine);
    EXPECT_EQ(guard.offendingRequest(), offending);
  }
}

struct FormCase {
  const char* head;
  bool headOnly, closeAfter, keepAliveSaid;
};

TEST(RequestGuard, TellsHowEachAnswerGoesOut) {
  const FormCase cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", false, false, false},
      {"HEAD / HTTP/1.1\r\n\r\n", true, false, false},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false, true, false},
      {"GET / HTTP/1.1\r\nconnection: Keep-Alive, CLOSE\r\n\r\n", false, true, false},
      {"GET / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", false, false, false},
      {"GET / HTTP/1.1\r\nConnection: closed-captions\r\n\r\n", false, false, false},
      {"GET / HTTP/1.0\r\n\r\n", false, true, false},
      {"HEAD / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true, false, true},
      {"GET / HTTP/1.0\r\nConnection: keep-alive, close\r\n\r\n", false, true, false},
  };
  // All in one piece, as a pipelining client sends them: each form comes back in its turn.
  QByteArray all;
  for (const auto& c : cases) all += c.head;
  RequestGuard guard(1024, 16);
  guard.feed(all);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    const RequestForm form = guard.takeForm();
    EXPECT_EQ(form.headOnly, c.headOnly);
    EXPECT_EQ(form.closeAfter, c.closeAfter);
    EXPECT_EQ(form.keepAliveSaid, c.keepAliveSaid);
  }
}

}  // namespace
}  // namespace varendal
