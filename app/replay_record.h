#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

#include "plot_model.h"
#include "plot_presenter.h"
#include "record_reader.h"

namespace varendal {

// One sensor of a record: its rows as the plot shows them.
struct ReplayTrack {
  quint8 address = 0;
  // Sized to the address's rows, so a record longer than the live hour is kept whole.
  std::unique_ptr<PlotModel> model;
};

// A record's rows turned into plot models, one per address in the order the addresses first
// appear, so the first is shown at first.
struct ReplayRecord {
  std::vector<ReplayTrack> tracks;
  std::size_t rows = 0;
  qsizetype badRows = 0;
  // From the earliest to the latest row time; empty without rows.
  std::optional<TimeRange> extent;

  static ReplayRecord of(const std::vector<RecordRow>& rows, qsizetype badRows = 0);

  // The track of an address; nullptr when the record has none.
  const ReplayTrack* track(quint8 address) const;
  std::vector<quint8> addresses() const;
  // The key the relative zero is kept under: the record's file, with the address when the
  // record holds several sensors, since each has a zero of its own.
  QString zeroKey(const QString& recordPath, quint8 address) const;
};

}  // namespace varendal
