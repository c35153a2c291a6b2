#include "status_server.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "http_client.h"
#include "status_board.h"
#include "wait_for.h"

namespace varendal {
namespace {

constexpr qint64 kNow = 1798106400000;

// AddressSanitizer holds freed memory back, so resident memory says nothing there; the
// server's own figure of what it holds still does.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return -1;
  return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

class StatusServerTest : public ::testing::Test {
 protected:
  void start(ServerLimits limits = {}) {
    m_server = std::make_unique<StatusServer>(m_board, limits, [] { return kNow; });
    const ServerStart started = m_server->start(ListenAddress{});
    ASSERT_TRUE(started.ok) << started.error.toStdString();
    m_port = started.port;
  }
  void SetUp() override {
    StationFigures station;
    station.station = "north";
    station.run = kNow - 60000;
    station.startMs = kNow - 60000;
    m_board.setFigures(station, {{"pier", "/dev/ttyUSB0", "open", true}}, {});
    for (int i = 1; i <= 3; ++i)
      m_board.addPoint(0, kNow - 1000 + i, 0.5 * i, -0.5 * i, quint64(10 * i));
  }

  // A name of digits that is also another sensor's index.
  StatusBoard m_board{{{"pier", 2, "pier-2", SensorKind::Stream},
                       {"bus-a", 5, "deck", SensorKind::Bus},
                       {"bus-a", 6, "0", SensorKind::Bus}}};
  std::unique_ptr<StatusServer> m_server;
  quint16 m_port = 0;
};

// contentType is compared as a prefix and bodyPart as a substring, so an empty bodyPart accepts
// any body.
struct RouteCase {
  const char* path;
  int status;
  const char* contentType;
  const char* bodyPart;
};

TEST_F(StatusServerTest, AnswersItsPaths) {
  start();
  const RouteCase cases[] = {
      {"/", 200, "text/html", "<canvas"},
      {"/status.css", 200, "text/css", ".card"},
      {"/status.js", 200, "text/javascript", "/api/status"},
      {"/metrics", 200, "text/plain; version=0.0.4", "varendal_frames_accepted_total{"},
      {"/api/status", 200, "application/json", "\"station\":\"north\""},
      {"/api/recent?sensor=pier-2", 200, "application/json", "\"sensor\":\"pier-2\""},
      {"/api/recent?sensor=deck", 200, "application/json", "\"index\":1"},
      {"/api/recent?sensor=0", 200, "application/json", "\"index\":2"},
      {"/api/recent?index=0", 200, "application/json", "\"sensor\":\"pier-2\""},
      {"/api/recent?index=2", 200, "application/json", "\"sensor\":\"0\""},
      {"/api/recent", 200, "application/json", "\"sensors\":[{"},
      {"/api/recent?sensor=deck&index=1", 400, "application/json", "not both"},
      {"/api/recent?sensor=keel", 404, "application/json", "no sensor"},
      {"/api/recent?sensor=1", 404, "application/json", "no sensor"},
      {"/api/recent?index=3", 404, "application/json", "no sensor at index"},
      {"/api/recent?index=deck", 404, "application/json", "no sensor at index"},
      {"/api/recent?sensor=deck&after=x", 400, "application/json", "after must be"},
      {"/nothing", 404, "text/plain", "not found"},
      {"/metrics/", 404, "text/plain", ""},
      {"//metrics", 404, "text/plain", ""},
      {"/../metrics", 404, "text/plain", ""},
      {"/%2e%2e/%2e%2e/etc/passwd", 404, "text/plain", ""},
      {"/status.js/../../etc/passwd", 404, "text/plain", ""},
      {"/index.html", 404, "text/plain", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto reply = httpGet(m_port, c.path);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_TRUE(reply->header("content-type").startsWith(c.contentType))
        << reply->header("content-type").toStdString();
    EXPECT_TRUE(reply->body.contains(c.bodyPart)) << reply->body.left(200).toStdString();
    EXPECT_EQ(reply->header("x-content-type-options"), "nosniff");
  }
  const auto page = httpGet(m_port, "/");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->header("content-security-policy").contains("default-src 'none'"));
}

TEST_F(StatusServerTest, OnlyGetAndHeadAreAnswered) {
  start();
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "BREW"}) {
    SCOPED_TRACE(method);
    const auto reply =
        httpRequest(m_port, QByteArray(method) + " /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 405);
    EXPECT_EQ(reply->header("allow"), "GET, HEAD");
  }
  const auto unknown = httpRequest(m_port, "DELETE /nothing HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

TEST_F(StatusServerTest, RecentGivesEveryPointAfterANumber) {
  start();
  const auto reply = httpGet(m_port, "/api/recent?sensor=pier-2&after=15");
  ASSERT_TRUE(reply);
  const QJsonObject recent = QJsonDocument::fromJson(reply->body).object();
  EXPECT_EQ(recent.value("n").toArray(), (QJsonArray{20, 30}));
  EXPECT_EQ(recent.value("x").toArray(), (QJsonArray{1.0, 1.5}));
  EXPECT_EQ(recent.value("run").toDouble(), double(kNow - 60000));
  EXPECT_EQ(recent.value("last_n").toDouble(), 30);
}

// The page's question: every sensor's points after one n, in one answer, each under its name.
TEST_F(StatusServerTest, RecentOfEverySensorGivesThePointsAfterANumber) {
  m_board.addPoint(2, kNow - 500, 7.5, -7.5, 25);
  m_board.addPoint(1, kNow - 400, 9.5, -9.5, 35);
  start();
  const auto reply = httpGet(m_port, "/api/recent?after=15");
  ASSERT_TRUE(reply);
  const QJsonObject recent = QJsonDocument::fromJson(reply->body).object();
  EXPECT_EQ(recent.value("last_n").toDouble(), 35);
  EXPECT_EQ(recent.value("run").toDouble(), double(kNow - 60000));
  const QJsonArray sensors = recent.value("sensors").toArray();
  ASSERT_EQ(sensors.size(), 3);
  const std::pair<const char*, QJsonArray> expected[] = {
      {"pier-2", {20, 30}}, {"deck", {35}}, {"0", {25}}};
  for (qsizetype i = 0; i < sensors.size(); ++i) {
    const QJsonObject s = sensors[i].toObject();
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(s.value("sensor").toString(), expected[i].first);
    EXPECT_EQ(s.value("index").toInt(), i);
    EXPECT_EQ(s.value("n").toArray(), expected[i].second);
  }
  // Nothing newer: nothing, and the same number to ask after again.
  const auto none = httpGet(m_port, "/api/recent?after=35");
  ASSERT_TRUE(none);
  const QJsonObject empty = QJsonDocument::fromJson(none->body).object();
  EXPECT_EQ(empty.value("last_n").toDouble(), 35);
  for (const QJsonValue s : empty.value("sensors").toArray())
    EXPECT_TRUE(s.toObject().value("t").toArray().isEmpty());
}

// The page's one question a second: the figures, and every sensor's points after its last.
TEST_F(StatusServerTest, StatusAfterANumberBringsThePointsPastIt) {
  start();
  const auto reply = httpGet(m_port, "/api/status?after=20");
  ASSERT_TRUE(reply);
  const QJsonObject status = QJsonDocument::fromJson(reply->body).object();
  EXPECT_EQ(status.value("station").toString(), "north");
  const QJsonObject recent = status.value("recent").toObject();
  EXPECT_EQ(recent.value("last_n").toDouble(), 30);
  EXPECT_EQ(recent.value("sensors").toArray().at(0).toObject().value("n").toArray(),
            (QJsonArray{30}));
  const auto plain = httpGet(m_port, "/api/status");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(QJsonDocument::fromJson(plain->body).object().contains("recent"));
  const auto bad = httpGet(m_port, "/api/status?after=x");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
}

TEST_F(StatusServerTest, AnAddressInUseFailsTheStartWithTheReason) {
  start();
  StatusServer second(m_board);
  ListenAddress taken;
  taken.port = m_port;
  const ServerStart started = second.start(taken);
  EXPECT_FALSE(started.ok);
  const QString expected = QStringLiteral("cannot listen on 127.0.0.1:%1: ").arg(m_port);
  EXPECT_TRUE(started.error.startsWith(expected)) << started.error.toStdString();
  EXPECT_GT(started.error.size(), expected.size());  // and why
  EXPECT_TRUE(httpGet(m_port, "/metrics"));          // the first one goes on
}

TEST_F(StatusServerTest, KeepsAConnectionForSeveralRequests) {
  start();
  HttpConnection connection(m_port);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(connection.send("GET /api/status HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto reply = connection.reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
  }
  // Until here the connection stayed open by default; this header asks the server to close it once
  // the reply is sent.
  ASSERT_TRUE(connection.send("GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(connection.reply());
  EXPECT_TRUE(connection.waitForClose());
}

struct BoundCase {
  const char* name;
  QByteArray request;
  int status;
};

TEST_F(StatusServerTest, ARequestPastABoundIsAnsweredAndClosed) {
  // Both bounds are far below the test's inputs: 2000 bytes of path or field against 1024, and a
  // declared body of 100000 against 16. The body itself is never sent, so the 413 must come from
  // the declared length alone.
  ServerLimits limits;
  limits.maxHeadBytes = 1024;
  limits.maxBodyBytes = 16;
  start(limits);
  const BoundCase cases[] = {
      {"long path", "GET /" + QByteArray(2000, 'a') + " HTTP/1.1\r\n\r\n", 414},
      {"long field", "GET / HTTP/1.1\r\nX: " + QByteArray(2000, 'b') + "\r\n\r\n", 431},
      {"large body", "POST /metrics HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", 413},
      {"chunked body", "POST /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
      {"bad length", "POST /metrics HTTP/1.1\r\nContent-Length: many\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection connection(m_port);
    ASSERT_TRUE(connection.send(c.request));
    const auto reply = connection.reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    // Each of these replies ends the connection, so what might follow a rejected request is not
    // read as a new one.
    EXPECT_EQ(reply->header("connection"), "close");
    EXPECT_TRUE(connection.waitForClose());
  }
  EXPECT_EQ(httpGet(m_port, "/metrics")->status, 200);
}

TEST_F(StatusServerTest, ClosesIdleAndSlowConnections) {
  ServerLimits limits;
  limits.idleTimeoutMs = 300;
  limits.requestTimeoutMs = 300;
  start(limits);
  // This one sends nothing at all, while the slow one stops in the middle of a header field and is
  // owed a 408 before the close.
  HttpConnection idle(m_port);
  HttpConnection slow(m_port);
  ASSERT_TRUE(slow.send("GET /metrics HTTP/1.1\r\nHost:"));
  const auto timedOut = slow.reply();
  ASSERT_TRUE(timedOut);
  EXPECT_EQ(timedOut->status, 408);
  EXPECT_TRUE(slow.waitForClose());
  EXPECT_TRUE(idle.waitForClose());
  // Polled, since the client may see the close before the server's count has dropped.
  EXPECT_TRUE(pollFor([&] { return m_server->openConnections() == 0; }));
}

TEST_F(StatusServerTest, PastTheConnectionLimitTheIdlestGoes) {
  ServerLimits limits;
  limits.maxConnections = 4;
  limits.idleTimeoutMs = 600000;  // only room made for a newer one closes a connection here
  start(limits);
  // Opened together, most within one millisecond: the order they came decides.
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < 10; ++i) idle.push_back(std::make_unique<HttpConnection>(m_port));
  EXPECT_TRUE(pollFor([&] { return m_server->openConnections() == 4; }));
  for (int i = 6; i < 10; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(idle[i]->send("GET /metrics HTTP/1.1\r\n\r\n"));
    const auto reply = idle[i]->reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
  }
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(idle[i]->waitForClose());
  }
}

TEST_F(StatusServerTest, WhenEveryConnectionIsBusyANewOneIsTurnedAway) {
  ServerLimits limits;
  limits.maxConnections = 2;
  limits.slowRequestMs = 600000;  // however long the machine takes, the requests count as young
  start(limits);
  HttpConnection first(m_port);
  HttpConnection second(m_port);
  // A whole request and the start of the next in one piece: once the first is answered, the
  // server has read the start of the second, and the connection is busy with it.
  for (HttpConnection* connection : {&first, &second}) {
    ASSERT_TRUE(connection->send("GET /metrics HTTP/1.1\r\n\r\nGET /metrics HTTP/1.1\r\n"));
    ASSERT_EQ(connection->reply()->status, 200);
  }
  const auto refused = httpGet(m_port, "/metrics");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  ASSERT_TRUE(first.send("\r\n"));
  EXPECT_EQ(first.reply()->status, 200);
}

struct FormCase {
  const char* name;
  QByteArray request;
  const char* connectionHeader;
  bool closes;
};

TEST_F(StatusServerTest, TheConnectionStaysOpenOrClosesAsTheRequestAsks) {
  ServerLimits limits;
  limits.idleTimeoutMs = 600000;  // a connection that stays open stays until the test ends
  start(limits);
  const FormCase cases[] = {
      {"HTTP/1.1", "GET /metrics HTTP/1.1\r\n\r\n", "", false},
      {"HTTP/1.1, close", "GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n", "close", true},
      {"HTTP/1.0", "GET /metrics HTTP/1.0\r\n\r\n", "close", true},
      {"HTTP/1.0, keep-alive", "GET /metrics HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n",
       "keep-alive", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpConnection connection(m_port);
    // A request pipelined behind: answered only when the connection stays open.
    ASSERT_TRUE(connection.send(c.request + "GET /api/status HTTP/1.1\r\n\r\n"));
    const auto first = connection.reply();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->header("connection"), c.connectionHeader);
    if (c.closes) {
      EXPECT_TRUE(connection.waitForClose());
    } else {
      const auto second = connection.reply();
      ASSERT_TRUE(second);
      EXPECT_EQ(second->status, 200);
    }
  }
}

TEST_F(StatusServerTest, HeadAnswersWithTheHeadOfGetAndNoBody) {
  start();
  const auto got = httpGet(m_port, "/status.css");
  ASSERT_TRUE(got);
  HttpConnection connection(m_port);
  // HEAD and then GET in one piece: the second answer must start where the first one ends.
  ASSERT_TRUE(
      connection.send("HEAD /status.css HTTP/1.1\r\n\r\nHEAD /nothing HTTP/1.1\r\n\r\n"
                      "GET /api/status HTTP/1.1\r\n\r\n"));
  const auto head = connection.reply(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("content-type"), got->header("content-type"));
  EXPECT_EQ(head->header("content-length"), QByteArray::number(got->body.size()));
  const auto missing = connection.reply(true);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  const auto next = connection.reply();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  EXPECT_TRUE(next->body.startsWith("{")) << next->body.left(100).toStdString();
}

// A slow client: each connection sends a request and the start of the next in one piece, so
// that once the first is answered the server holds a head that never ends. More of them
// than the server has connections; returns how many the server kept.
int holdHeads(quint16 port, const char* from, std::vector<std::unique_ptr<HttpConnection>>& slow) {
  int held = 0;
  for (int i = 0; i < 70; ++i) {
    slow.push_back(std::make_unique<HttpConnection>(port, 0, from));
    if (!slow.back()->send("GET /metrics HTTP/1.1\r\n\r\nGET /metrics HTTP/1.1\r\nX-A:")) break;
    const auto reply = slow.back()->reply();
    if (reply && reply->status == 200) ++held;
  }
  return held;
}

TEST_F(StatusServerTest, AScrapeIsAnsweredWhileAClientElsewhereHoldsRequestHeads) {
  ServerLimits limits;
  limits.requestTimeoutMs = 600000;  // nothing but the bounds tried here closes them
  limits.slowRequestMs = 600000;
  start(limits);
  std::vector<std::unique_ptr<HttpConnection>> slow;
  EXPECT_GT(holdHeads(m_port, "127.0.0.2", slow), 0);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto scrape = httpGet(m_port, "/metrics");
    ASSERT_TRUE(scrape);
    EXPECT_EQ(scrape->status, 200);
  }
}

TEST_F(StatusServerTest, AScrapeIsAnsweredOnceHeadsFromItsOwnAddressAreSlow) {
  ServerLimits limits;
  limits.requestTimeoutMs = 600000;
  limits.slowRequestMs = 200;
  start(limits);
  std::vector<std::unique_ptr<HttpConnection>> slow;
  EXPECT_GT(holdHeads(m_port, "127.0.0.1", slow), 0);
  // Turned away while every head is young; answered once one has taken too long.
  EXPECT_TRUE(pollFor([&] {
    const auto scrape = httpGet(m_port, "/metrics");
    return scrape && scrape->status == 200;
  }));
}

TEST_F(StatusServerTest, ClientsThatAskWithoutReadingHoldNoMoreThanTheBound) {
  // Ten minutes of a sensor at 50 a second: each answer to after=0 is about 0.9 MB.
  for (int i = 0; i < 30000; ++i)
    m_board.addPoint(0, kNow - 600000 + 20 * i, 1e-3 * i, -1e-3 * i, quint64(100 + i));
  ServerLimits limits;
  limits.maxConnectionsPerPeer = limits.maxConnections;  // the bound in all is what is tried
  start(limits);
  const auto one = httpGet(m_port, "/api/recent?index=0&after=0");
  ASSERT_TRUE(one);
  const qint64 before = residentBytes();

  // Every connection asks for far more than its own bound and the kernel's buffers hold,
  // and reads nothing.
  const QByteArray asks =
      QByteArray("GET /api/recent?index=0&after=0 HTTP/1.1\r\n\r\n").repeated(24);
  std::vector<std::unique_ptr<HttpConnection>> greedy;
  for (int i = 0; i < limits.maxConnections; ++i) {
    greedy.push_back(std::make_unique<HttpConnection>(m_port, 4096));
    ASSERT_TRUE(greedy.back()->send(asks));
  }
  qint64 mostQueued = 0;
  qint64 mostResident = before;
  // Each is closed once it holds too much; until then the figures are watched.
  EXPECT_TRUE(pollFor(
      [&] {
        mostQueued = std::max(mostQueued, m_server->queuedBytes());
        mostResident = std::max(mostResident, residentBytes());
        return m_server->openConnections() == 0;
      },
      120000));
  greedy.clear();
  // The bound is kept after each answer is written: past it by less than one answer.
  EXPECT_LT(mostQueued, limits.maxQueuedBytes + one->body.size() + 1024);
  constexpr qint64 kMiB = 1024 * 1024;
  std::printf(
      "resident: %.1f MiB at the start, at most %.1f MiB while asked, queued at most %.1f MiB\n",
      before / double(kMiB), mostResident / double(kMiB), mostQueued / double(kMiB));
  EXPECT_EQ(m_server->queuedBytes(), 0);
  if (!kResidentMemoryTells) return;
  // Besides the answers queued, one answer being made and the allocator's slack.
  EXPECT_LE(mostResident - before, limits.maxQueuedBytes + 24 * kMiB);
  // And what was held is given back once they are gone.
  EXPECT_TRUE(pollFor([&] { return residentBytes() - before < 8 * kMiB; }));
  std::printf("resident after: %.1f MiB\n", residentBytes() / double(kMiB));
}

}  // namespace
}  // namespace varendal
