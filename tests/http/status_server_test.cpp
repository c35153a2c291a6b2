#include "status_server.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "http_client.h"
#include "status_board.h"
#include "wait_for.h"

namespace varendal {
namespace {

constexpr qint64 kNow = 1798106400000;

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
    station.startMs = kNow - 60000;
    m_board.setFigures(station, {{"pier", "/dev/ttyUSB0", "open", true}}, {});
    for (int i = 1; i <= 3; ++i) m_board.addPoint(0, kNow - 1000 + i, 0.5 * i, -0.5 * i);
  }

  StatusBoard m_board{
      {{"pier", 2, "pier-2", SensorKind::Stream}, {"bus-a", 5, "deck", SensorKind::Bus}}};
  std::unique_ptr<StatusServer> m_server;
  quint16 m_port = 0;
};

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
      {"/api/recent?sensor=0", 200, "application/json", "\"sensor\":\"pier-2\""},
      {"/api/recent?sensor=deck", 200, "application/json", "\"index\":1"},
      {"/api/recent", 400, "application/json", "give the sensor"},
      {"/api/recent?sensor=keel", 404, "application/json", "no sensor"},
      {"/api/recent?sensor=0&after=x", 400, "application/json", "after must be"},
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

TEST_F(StatusServerTest, OnlyGetIsAnswered) {
  start();
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "HEAD", "BREW"}) {
    SCOPED_TRACE(method);
    const auto reply =
        httpRequest(m_port, QByteArray(method) + " /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 405);
    EXPECT_EQ(reply->header("allow"), "GET");
  }
  const auto unknown = httpRequest(m_port, "DELETE /nothing HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

TEST_F(StatusServerTest, RecentGivesEveryPointAfterANumber) {
  start();
  const auto reply = httpGet(m_port, "/api/recent?sensor=pier-2&after=1");
  ASSERT_TRUE(reply);
  const QJsonObject recent = QJsonDocument::fromJson(reply->body).object();
  EXPECT_EQ(recent.value("n").toArray(), (QJsonArray{2, 3}));
  EXPECT_EQ(recent.value("x").toArray(), (QJsonArray{1.0, 1.5}));
}

TEST_F(StatusServerTest, AnAddressInUseFailsTheStartWithTheReason) {
  start();
  StatusServer second(m_board);
  const ServerStart started = second.start(ListenAddress{QHostAddress::LocalHost, m_port, {}});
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
  HttpConnection idle(m_port);
  HttpConnection slow(m_port);
  ASSERT_TRUE(slow.send("GET /metrics HTTP/1.1\r\nHost:"));
  const auto timedOut = slow.reply();
  ASSERT_TRUE(timedOut);
  EXPECT_EQ(timedOut->status, 408);
  EXPECT_TRUE(slow.waitForClose());
  EXPECT_TRUE(idle.waitForClose());
  EXPECT_TRUE(pollFor([&] { return m_server->openConnections() == 0; }));
}

TEST_F(StatusServerTest, PastTheConnectionLimitTheIdlestGoes) {
  ServerLimits limits;
  limits.maxConnections = 4;
  start(limits);
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < 10; ++i) idle.push_back(std::make_unique<HttpConnection>(m_port));
  // The oldest were closed to make room for the newest.
  EXPECT_TRUE(idle.front()->waitForClose());
  EXPECT_TRUE(pollFor([&] { return m_server->openConnections() <= 4; }));
  EXPECT_EQ(httpGet(m_port, "/metrics")->status, 200);
}

TEST_F(StatusServerTest, WhenEveryConnectionIsBusyANewOneIsTurnedAway) {
  ServerLimits limits;
  limits.maxConnections = 2;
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

}  // namespace
}  // namespace varendal
