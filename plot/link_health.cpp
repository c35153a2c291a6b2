#include "link_health.h"

#include <algorithm>

#include "command_frames.h"

namespace varendal {

std::optional<int> LinkHealth::requestedRateFor(quint8 code) {
  return framesPerSecondOfSpeed(code);
}

double LinkHealth::receivedRate(const PointBuffer& points, qint64 nowMs) {
  if (points.empty()) return 0.0;
  // Right after the first frames the window shrinks to their age, so the figure does not
  // creep up for seconds; it never shrinks below one second, so one frame is not a spike.
  const qint64 age = nowMs - points.at(0).ms;
  const qint64 window = std::clamp(age, kShortestRateWindowMs, kRateWindowMs);
  const std::size_t first = points.firstAtOrAfter(nowMs - window + 1);
  return static_cast<double>(points.size() - first) * 1000.0 / static_cast<double>(window);
}

LinkHealth::LinkHealth(const LinkCounters& counters, std::optional<int> requestedRate,
                       double receivedRate)
    : m_counters(counters), m_requested(requestedRate), m_received(receivedRate) {}

QString LinkHealth::rateText() const {
  const QString received = QString::number(m_received, 'f', 1);
  if (!m_requested) {
    return QStringLiteral("接收速率 %1 帧/秒，请求速率未知（尚未发送速度命令）").arg(received);
  }
  const double percent = m_received * 100.0 / *m_requested;
  return QStringLiteral("接收速率 %1 帧/秒，请求 %2 帧/秒（%3%）")
      .arg(received)
      .arg(*m_requested)
      .arg(QString::number(percent, 'f', 0));
}

QStringList LinkHealth::lines() const {
  return {
      QStringLiteral("接收帧数 %1").arg(m_counters.framesAccepted),
      QStringLiteral("校验错误帧 %1").arg(m_counters.checkFailures),
      QStringLiteral("丢弃块 %1（%2 字节）")
          .arg(m_counters.blocksDropped)
          .arg(m_counters.bytesDropped),
      // The start of a frame waiting for the next block: neither taken nor dropped yet.
      QStringLiteral("等待 %1 字节（未完的帧）").arg(m_counters.bytesHeld),
      QStringLiteral("拆分的合并块 %1").arg(m_counters.mergedBlocks),
      rateText(),
  };
}

}  // namespace varendal
