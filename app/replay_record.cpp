#include "replay_record.h"

#include <algorithm>
#include <array>

namespace varendal {

ReplayRecord ReplayRecord::of(const std::vector<RecordRow>& rows, qsizetype badRows) {
  ReplayRecord record;
  record.rows = rows.size();
  record.badRows = badRows;
  // A first pass counts each address's rows, so each model is allocated once at its size.
  std::array<std::size_t, 256> counts{};
  std::array<std::size_t, 256> trackOf{};
  for (const RecordRow& row : rows) {
    const quint8 address = row.measurement.address;
    if (counts[address]++ == 0) {
      trackOf[address] = record.tracks.size();
      record.tracks.push_back({address, nullptr});
    }
    if (!record.extent) {
      record.extent = TimeRange{row.ms, row.ms};
    } else {
      record.extent->fromMs = std::min(record.extent->fromMs, row.ms);
      record.extent->toMs = std::max(record.extent->toMs, row.ms);
    }
  }
  for (ReplayTrack& track : record.tracks) {
    track.model = std::make_unique<PlotModel>(counts[track.address]);
  }
  for (const RecordRow& row : rows) {
    record.tracks[trackOf[row.measurement.address]].model->addMeasurement(row.measurement, row.ms);
  }
  return record;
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

QString ReplayRecord::zeroKey(const QString& recordPath, quint8 address) const {
  if (tracks.size() <= 1) return recordPath;
  return QStringLiteral("%1#%2").arg(recordPath).arg(address);
}

}  // namespace varendal
