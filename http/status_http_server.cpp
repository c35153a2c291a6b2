#include "status_http_server.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrlQuery>
#include <algorithm>

#include "metrics_text.h"
#include "status_board.h"
#include "status_json.h"

namespace varendal {

namespace {

QByteArray resource(const char* name) {
  QFile file(QStringLiteral(":/varendal/http/") + QLatin1String(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QJsonDocument escapes the text, so a sensor name echoed from the query still gives valid JSON
// when it contains quotes.
QByteArray errorJson(const QString& text) {
  return QJsonDocument(QJsonObject{{"error", text}}).toJson(QJsonDocument::Compact);
}

constexpr const char* kJson = "application/json";
constexpr const char* kText = "text/plain; charset=utf-8";

// ?after=N: the points after N, unthinned. False when N is no number.
bool readAfter(const QUrlQuery& query, RecentRequest& recent) {
  if (!query.hasQueryItem(QStringLiteral("after"))) return true;
  bool ok = false;
  recent.afterN = query.queryItemValue(QStringLiteral("after")).toULongLong(&ok);
  recent.thinned = false;
  return ok;
}

// Every sensor's points, cut at the newest n seen before the first is read, so the next
// question after it leaves no gap.
RecentAll everySensor(const StatusBoard& board, const RecentRequest& request) {
  RecentAll all{request, {}, std::max(board.newestN(), request.afterN)};
  all.sensors.reserve(std::size_t(board.sensorCount()));
  for (int i = 0; i < board.sensorCount(); ++i) {
    std::vector<RecentPoint> points = board.recent(i, request.afterN);
    while (!points.empty() && points.back().n > all.lastN) points.pop_back();
    all.sensors.push_back({i, &board.sensor(i), std::move(points)});
  }
  return all;
}

const char* const kAfterError = "after must be a frame number";

}  // namespace

// The board is kept by reference and must outlive this object.
StatusHttpServer::StatusHttpServer(const StatusBoard& board, std::function<qint64()> nowMs,
                                   QObject* parent)
    : QAbstractHttpServer(parent),
      m_board(board),
      m_nowMs(std::move(nowMs)),
      m_pageHtml(resource("index.html")),
      m_pageCss(resource("status.css")),
      m_pageJs(resource("status.js")) {}

StatusHttpServer::Answer StatusHttpServer::answer(const QHttpServerRequest& request) const {
  // Compared whole against the table: "..", doubled slashes and escapes find nothing.
  const QString path = request.url().path(QUrl::FullyEncoded);
  enum class Route { None, Page, Css, Js, Metrics, Status, Recent };
  Route route = Route::None;
  if (path == u"/") {
    route = Route::Page;
  } else if (path == u"/status.css") {
    route = Route::Css;
  } else if (path == u"/status.js") {
    route = Route::Js;
  } else if (path == u"/metrics") {
    route = Route::Metrics;
  } else if (path == u"/api/status") {
    route = Route::Status;
  } else if (path == u"/api/recent") {
    route = Route::Recent;
  }
  if (route == Route::None) return {404, kText, "not found\n"};
  if (request.method() != QHttpServerRequest::Method::Get &&
      request.method() != QHttpServerRequest::Method::Head) {
    return {405, kText, "only GET and HEAD are answered here\n"};
  }
  switch (route) {
    case Route::Page:
      return {200, "text/html; charset=utf-8", m_pageHtml, true};
    case Route::Css:
      return {200, "text/css; charset=utf-8", m_pageCss};
    case Route::Js:
      return {200, "text/javascript; charset=utf-8", m_pageJs};
    case Route::Metrics:
      return {200, kMetricsContentType, metricsText(m_board.snapshot(m_nowMs()))};
    case Route::Status: {
      const QUrlQuery query = request.query();
      const qint64 now = m_nowMs();
      if (!query.hasQueryItem(QStringLiteral("after")))
        return {200, kJson, statusJson(m_board.snapshot(now))};
      RecentRequest recent;
      recent.run = m_board.run();
      recent.nowMs = now;
      if (!readAfter(query, recent)) return {400, kJson, errorJson(QLatin1String(kAfterError))};
      const RecentAll all = everySensor(m_board, recent);
      return {200, kJson, statusJson(m_board.snapshot(now), &all)};
    }
    case Route::Recent:
      return recent(request);
    case Route::None:
      break;
  }
  return {404, kText, "not found\n"};
}

StatusHttpServer::Answer StatusHttpServer::recent(const QHttpServerRequest& request) const {
  const QUrlQuery query = request.query();
  const QString sensorKey = QStringLiteral("sensor");
  const QString indexKey = QStringLiteral("index");
  const bool byName = query.hasQueryItem(sensorKey);
  const bool byIndex = query.hasQueryItem(indexKey);
  if (byName && byIndex) {
    return {400, kJson,
            errorJson(QStringLiteral("give the sensor by name (?sensor=NAME) or by its place "
                                     "in /api/status (?index=N), not both"))};
  }
  RecentRequest recent;
  recent.run = m_board.run();
  recent.nowMs = m_nowMs();
  if (!readAfter(query, recent)) return {400, kJson, errorJson(QLatin1String(kAfterError))};
  if (!byName && !byIndex) return {200, kJson, recentAllJson(everySensor(m_board, recent))};

  int index = -1;
  if (byName) {
    // A name is only a name: digits are never taken for an index.
    const QString name = query.queryItemValue(sensorKey, QUrl::FullyDecoded);
    index = m_board.findSensor(name);
    if (index < 0) return {404, kJson, errorJson(QStringLiteral("no sensor \"%1\"").arg(name))};
  } else {
    bool ok = false;
    const QString text = query.queryItemValue(indexKey, QUrl::FullyDecoded);
    index = text.toInt(&ok);
    if (!ok || index < 0 || index >= m_board.sensorCount()) {
      return {404, kJson, errorJson(QStringLiteral("no sensor at index \"%1\"").arg(text))};
    }
  }
  recent.index = index;
  recent.sensor = &m_board.sensor(index);
  return {200, kJson, recentJson(recent, m_board.recent(index, recent.afterN))};
}

bool StatusHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  RequestForm form;
  if (m_admit) {
    const std::optional<RequestForm> admitted = m_admit(socket);
    if (!admitted) return true;
    form = *admitted;
  }
  const Answer a = answer(request);
  {
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(a.status));
    responder.writeHeader("Content-Type", a.contentType);
    if (a.status == 405) responder.writeHeader("Allow", "GET, HEAD");
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    if (a.page) {
      responder.writeHeader("Referrer-Policy", "no-referrer");
      responder.writeHeader(
          "Content-Security-Policy",
          "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
          "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    }
    if (form.closeAfter) {
      responder.writeHeader("Connection", "close");
    } else if (form.keepAliveSaid) {
      responder.writeHeader("Connection", "keep-alive");
    }
    // A HEAD answer tells the length of the body it leaves out.
    responder.writeHeader("Content-Length", QByteArray::number(a.body.size()));
    responder.writeBody(form.headOnly ? QByteArray() : a.body);
  }
  if (form.closeAfter) socket->disconnectFromHost();
  return true;
}

void StatusHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  makeResponder(request, socket)
      .write(QByteArray("not found\n"), kText, QHttpServerResponder::StatusCode::NotFound);
}

}  // namespace varendal
