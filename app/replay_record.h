#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <memory>
#include <vector>

#include "plot_model.h"
#include "plot_presenter.h"
#include "record_reader.h"
#include "replay_points.h"

namespace varendal {

// One sensor of a record: its rows as the plot shows them.
struct ReplayTrack {
  quint8 address = 0;
  // Sized to the points kept, so a record longer than the live hour is kept whole up to the
  // replay's budget, thinned past it.
  std::unique_ptr<PlotModel> model;
  bool thinned = false;
};

// A record's rows turned into plot models, one per address in the order the addresses first
// appear, so the first is shown at first.
struct ReplayRecord {
  std::vector<ReplayTrack> tracks;
  std::size_t rows = 0;
  qsizetype badRows = 0;
  // From the earliest to the latest row time; empty without rows.
  std::optional<TimeRange> extent;

  // Every row kept, as long as they fit the builder's budget.
  static ReplayRecord of(const std::vector<RecordRow>& rows, qsizetype badRows = 0);

  // The track of an address; nullptr when the record has none.
  const ReplayTrack* track(quint8 address) const;
  std::vector<quint8> addresses() const;
  // The points the models hold, over all tracks.
  std::size_t shownPoints() const;
  bool thinned() const;
  // The key the relative zero is kept under: the record's file, with the address when the
  // record holds several sensors, since each has a zero of its own.
  QString zeroKey(const QString& recordPath, quint8 address) const;
};

// Builds a ReplayRecord from rows as they are read, so the rows are never all held: the
// points of all addresses together stay within a budget (each address an equal share), and an
// address with more rows than its share is thinned (ReplayPoints).
class ReplayRecordBuilder {
 public:
  // 24 MiB of points: an address's five hours at 50 frames a second are kept whole.
  static constexpr std::size_t kPointBudget = std::size_t(1) << 20;

  explicit ReplayRecordBuilder(std::size_t pointBudget = kPointBudget);

  void add(const RecordRow& row);
  // The models, made one address at a time as its points are let go.
  ReplayRecord finish(qsizetype badRows);

 private:
  std::size_t m_budget;
  std::vector<std::pair<quint8, ReplayPoints>> m_tracks;
  std::array<int, 256> m_trackOf;
  std::size_t m_rows = 0;
  std::optional<TimeRange> m_extent;
};

}  // namespace varendal
