#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "http_client.h"
#include "status_board.h"
#include "status_server.h"
#include "wait_for.h"

namespace varendal {
namespace {

constexpr qint64 kStart = 1798106400000;

// What the hostile clients saw, checked on the test's thread.
struct Findings {
  int idleOpened = 0;
  int longPathStatus = 0;
  std::vector<std::pair<QByteArray, int>> dotStatus;  // path, status
  bool dotLeaked = false;
  int hugeBodyStatus = 0;  // 0: reset before an answer
  bool hugeBodyClosed = false;
  int hugeHeadStatus = 0;
  bool hugeHeadClosed = false;
  int metricsStatus = 0;  // asked while the rest still held on
  int statusStatus = 0;
  int openWhileHeld = 0;
  QByteArray slowBytes;  // what the slow reader got, a byte a second
};

void hostileClients(quint16 port, const StatusServer& server, Findings& f) {
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < 500; ++i) {
    idle.push_back(std::make_unique<HttpConnection>(port));
    if (idle.back()->isOpen()) ++f.idleOpened;
  }

  // Reads an answer a byte a second through a kernel buffer of its own kept small, while the
  // rest goes on.
  std::thread slow([&] {
    HttpConnection connection(port, 1024);
    if (!connection.send("GET /api/recent?index=0&after=0 HTTP/1.1\r\n\r\n")) return;
    for (int i = 0; i < 8; ++i) {
      const QByteArray byte = connection.read(1);
      if (byte.isEmpty()) break;
      f.slowBytes += byte;
      std::this_thread::sleep_for(std::chrono::seconds(1));  // the client's own pace
    }
  });

  if (const auto r = httpGet(port, "/" + QByteArray(10000, 'a'))) f.longPathStatus = r->status;
  for (const QByteArray path :
       {"/..", "/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc%2fpasswd",
        "/status.js/../../../../etc/passwd", "/./metrics", "/.%2e/metrics"}) {
    const auto r = httpGet(port, path);
    f.dotStatus.emplace_back(path, r ? r->status : 0);
    if (r && r->body.contains("root:")) f.dotLeaked = true;
  }

  {
    HttpConnection body(port);
    body.send("POST /api/status HTTP/1.1\r\nContent-Length: 10485760\r\n\r\n");
    const QByteArray chunk(64 * 1024, 'z');
    // The server may close long before the 10 MB are through.
    for (int sent = 0; sent < 10485760 && body.send(chunk); sent += chunk.size()) {
    }
    if (const auto r = body.reply()) f.hugeBodyStatus = r->status;
    f.hugeBodyClosed = body.waitForClose();
  }
  {
    HttpConnection head(port);
    head.send("GET /metrics HTTP/1.1\r\nX-Filler: " + QByteArray(1024 * 1024, 'h') + "\r\n\r\n");
    if (const auto r = head.reply()) f.hugeHeadStatus = r->status;
    f.hugeHeadClosed = head.waitForClose();
  }

  if (const auto r = httpGet(port, "/metrics")) f.metricsStatus = r->status;
  if (const auto r = httpGet(port, "/api/status")) f.statusStatus = r->status;
  f.openWhileHeld = server.openConnections();
  slow.join();
}

TEST(HostileInput, TheServerGoesOnAnsweringAndTheFeedNeverWaits) {
  StatusBoard board({{"pier", 2, "pier-2", SensorKind::Stream}});
  StatusServer server(board);
  const ServerStart started = server.start(ListenAddress{});
  ASSERT_TRUE(started.ok) << started.error.toStdString();

  // The station's side: a point every 3 ms on this thread, as the serial lines' thread would.
  quint64 fed = 0;
  qint64 largestGapUs = 0;
  QElapsedTimer sinceLast;
  QTimer feeder;
  feeder.setTimerType(Qt::PreciseTimer);
  feeder.setInterval(3);
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    if (sinceLast.isValid()) largestGapUs = std::max(largestGapUs, sinceLast.nsecsElapsed() / 1000);
    sinceLast.start();
    ++fed;
    board.addPoint(0, kStart + qint64(fed) * 3, fed * 0.01, -(fed * 0.01), fed);
  });
  feeder.start();

  // The loop runs until the clients say they are done (or the deadline passes). waitFor is
  // not used here: it sleeps 10 ms between its looks, which would hold up a 3 ms timer.
  Findings f;
  std::atomic<bool> done{false};
  QEventLoop loop;
  std::thread hostile([&] {
    hostileClients(started.port, server, f);
    done = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  QTimer::singleShot(180000, &loop, &QEventLoop::quit);
  loop.exec();
  feeder.stop();
  hostile.join();
  ASSERT_TRUE(done);

  EXPECT_EQ(f.idleOpened, 500);
  EXPECT_EQ(f.longPathStatus, 404);
  for (const auto& [path, status] : f.dotStatus) {
    EXPECT_EQ(status, 404) << path.toStdString();
  }
  EXPECT_FALSE(f.dotLeaked);
  EXPECT_TRUE(f.hugeBodyStatus == 413 || f.hugeBodyStatus == 0) << f.hugeBodyStatus;
  EXPECT_TRUE(f.hugeBodyClosed);
  EXPECT_TRUE(f.hugeHeadStatus == 431 || f.hugeHeadStatus == 0) << f.hugeHeadStatus;
  EXPECT_TRUE(f.hugeHeadClosed);
  EXPECT_EQ(f.metricsStatus, 200);
  EXPECT_EQ(f.statusStatus, 200);
  EXPECT_LE(f.openWhileHeld, ServerLimits{}.maxConnections);
  EXPECT_TRUE(f.slowBytes.startsWith("HTTP/1.1")) << f.slowBytes.toStdString();

  // Every point fed is on the board, in order, none torn.
  const auto reply = httpGet(started.port, "/api/recent?index=0&after=0");
  ASSERT_TRUE(reply);
  const QJsonObject recent = QJsonDocument::fromJson(reply->body).object();
  const QJsonArray n = recent.value("n").toArray();
  const QJsonArray x = recent.value("x").toArray();
  ASSERT_EQ(quint64(n.size()), fed);
  for (qsizetype i = 0; i < n.size(); ++i) {
    ASSERT_EQ(n[i].toDouble(), double(i + 1));
    ASSERT_EQ(x[i].toDouble(), (i + 1) * 0.01);
  }
  std::printf("fed %llu points every 3 ms; the largest gap between two feeds was %.1f ms\n",
              static_cast<unsigned long long>(fed), largestGapUs / 1000.0);
}

}  // namespace
}  // namespace varendal
