#include "replay_record.h"

#include <algorithm>

namespace varendal {

ReplayRecordBuilder::ReplayRecordBuilder(std::size_t pointBudget) : m_budget(pointBudget) {
  m_trackOf.fill(-1);
}

void ReplayRecordBuilder::add(const RecordRow& row) {
  ++m_rows;
  if (!m_extent) {
    m_extent = TimeRange{row.ms, row.ms};
  } else {
    m_extent->fromMs = std::min(m_extent->fromMs, row.ms);
    m_extent->toMs = std::max(m_extent->toMs, row.ms);
  }
  const Measurement& m = row.measurement;
  int& track = m_trackOf[m.address];
  if (track < 0) {
    track = static_cast<int>(m_tracks.size());
    m_tracks.emplace_back(m.address, ReplayPoints(m_budget));
    // Each address gets its share at once, so the budget holds as addresses come in.
    for (auto& [address, points] : m_tracks) points.setBound(m_budget / m_tracks.size());
  }
  m_tracks[std::size_t(track)].second.add(
      {row.ms, m.xCenti, m.yCenti, m.xRaw, m.yRaw, m.address, m.checkOk});
}

ReplayRecord ReplayRecordBuilder::finish(qsizetype badRows) {
  ReplayRecord record;
  record.rows = m_rows;
  record.badRows = badRows;
  record.extent = m_extent;
  for (auto& [address, points] : m_tracks) {
    const bool thinned = points.thinned();
    // The points become the model's without a second copy held beside them.
    auto model = std::make_unique<PlotModel>(PointBuffer::of(points.take()));
    record.tracks.push_back({address, std::move(model), thinned});
  }
  m_tracks.clear();
  return record;
}

ReplayRecord ReplayRecord::of(const std::vector<RecordRow>& rows, qsizetype badRows) {
  ReplayRecordBuilder builder;
  for (const RecordRow& row : rows) builder.add(row);
  return builder.finish(badRows);
}

const ReplayTrack* ReplayRecord::track(quint8 address) const {
  const auto it = std::find_if(tracks.begin(), tracks.end(),
                               [address](const ReplayTrack& t) { return t.address == address; });
  return it == tracks.end() ? nullptr : &*it;
}

std::vector<quint8> ReplayRecord::addresses() const {
  std::vector<quint8> out;
  out.reserve(tracks.size());
  for (const ReplayTrack& t : tracks) out.push_back(t.address);
  return out;
}

std::size_t ReplayRecord::shownPoints() const {
  std::size_t points = 0;
  for (const ReplayTrack& t : tracks) points += t.model->points().size();
  return points;
}

bool ReplayRecord::thinned() const {
  return std::any_of(tracks.begin(), tracks.end(), [](const ReplayTrack& t) { return t.thinned; });
}

QString ReplayRecord::zeroKey(const QString& recordPath, quint8 address) const {
  if (tracks.size() <= 1) return recordPath;
  return QStringLiteral("%1#%2").arg(recordPath).arg(address);
}

}  // namespace varendal
