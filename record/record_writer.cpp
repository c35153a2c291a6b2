#include "record_writer.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "record_names.h"
#include "system_text.h"

namespace varendal {

namespace {

// Enough parts for any day; past them something else is wrong.
constexpr int kMaxPart = 100000;

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// QDir::mkpath gives no reason when it fails; the filesystem library does.
std::optional<QString> makeDirectory(const QString& directory) {
  std::error_code error;
  const std::filesystem::path path(QFile::encodeName(directory).toStdString());
  std::filesystem::create_directories(path, error);
  if (!error && !std::filesystem::is_directory(path, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) return QStringLiteral("%1: %2").arg(directory, systemMessage(error.value()));
  return std::nullopt;
}

// A name is taken by anything, a dangling link too. When even the look fails, making the
// file will fail with the reason.
bool nameIsFree(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) != 0;
}

}  // namespace

RecordWriter::RecordWriter(QString directory, const QString& station, const RecordClock& clock,
                           qint64 maxBytes)
    : m_directory(std::move(directory)),
      m_station(stationName(station)),
      m_clock(clock),
      m_maxBytes(maxBytes),
      m_lastSyncMs(clock.nowMs()) {}

RecordWriter::~RecordWriter() { close(); }

RecordStatus RecordWriter::open() {
  if (const auto failure = prepareEvents(m_clock.localDate(m_clock.nowMs()))) {
    m_events.close();
    return RecordStatus::failure(*failure);
  }
  askRetention();
  return RecordStatus::success();
}

void RecordWriter::setRetention(const RecordRetention& retention) {
  m_pruner = std::make_unique<RecordPruner>(retention);
}

std::optional<RecordPruner::Figures> RecordWriter::retentionFigures() const {
  if (!m_pruner) return std::nullopt;
  return m_pruner->figures();
}

void RecordWriter::waitForRetention() {
  if (m_pruner) m_pruner->waitIdle();
}

void RecordWriter::askRetention() {
  if (!m_pruner) return;
  QStringList open;
  for (const RecordFile* file : {&m_rows, &m_events})
    if (!file->path().isEmpty()) open << QFileInfo(file->path()).fileName();
  m_lastLookMs = m_clock.nowMs();
  m_pruner->request(m_directory, m_station, m_day, open);
}

RecordStatus RecordWriter::tellRemovals() {
  if (!m_pruner || !m_pruner->hasRemoved()) return RecordStatus::success();
  RecordStatus status;
  // No comma in the detail, so the events file needs no quotes for it.
  for (const RecordPruner::Removed& removed : m_pruner->takeRemoved()) {
    const RecordStatus told =
        removed.failure.isEmpty()
            ? writeEvent(RecordEvent::Removed, QStringLiteral("%1 (%2 bytes): %3")
                                                   .arg(removed.name)
                                                   .arg(removed.bytes)
                                                   .arg(removed.why))
            : writeEvent(RecordEvent::RecordFailed,
                         QStringLiteral("cannot remove %1 (%2): %3")
                             .arg(removed.name, removed.why, removed.failure));
    if (!told.ok && status.ok) status = told;
  }
  return status;
}

RecordStatus RecordWriter::writeRow(qint64 ms, const QString& port,
                                    const Measurement& measurement) {
  // Used up whatever happens, so that a gap in the numbers shows a lost row.
  return writeRow(ms, port, measurement, m_nextNumber++);
}

RecordStatus RecordWriter::writeRow(qint64 ms, const QString& port, const Measurement& measurement,
                                    std::uint64_t n) {
  m_nextNumber = std::max(m_nextNumber, n + 1);
  // A line's port stays the same from row to row: its UTF-8 is made once.
  if (port != m_port) {
    m_port = port;
    m_portUtf8 = utf8(port);
  }
  // One buffer for every row: a row costs no allocation.
  std::string& row = m_row;
  row.clear();
  appendRecordRow(row, ms, m_portUtf8, measurement, n);
  auto failure = prepareRows(m_clock.localDate(ms), static_cast<qint64>(row.size()));
  if (!failure) {
    if (const auto error = m_rows.append(row)) failure = fileFailureText(m_rows.path(), *error);
  }
  if (failure) return rowFailed(*failure);
  if (m_failureNoted) tellRecovery();
  return syncIfDue(m_clock.nowMs());
}

RecordStatus RecordWriter::writeEvent(RecordEvent kind, const QString& detail) {
  const qint64 now = m_clock.nowMs();
  const QDate date = m_clock.localDate(now);
  if (m_untoldFailure) tellUntoldFailure(date);
  const RecordStatus status = appendEvent(now, kind, detail, date);
  if (!status.ok) {
    noteFailure(now, status.detail);
    return status;
  }
  if (!m_untoldFailure && m_rowsLost == 0) m_failureNoted = false;
  return syncIfDue(now);
}

RecordStatus RecordWriter::flushIfDue(qint64 nowMs) {
  if (m_pruner && m_dayBegun && nowMs - m_lastLookMs >= kRetentionLookMs) askRetention();
  const RecordStatus told = tellRemovals();
  const RecordStatus synced = syncIfDue(nowMs);
  return told.ok ? synced : told;
}

RecordStatus RecordWriter::close() {
  RecordStatus status;
  if (m_dayBegun) {
    carryOnIfGone(m_rows, false);
    carryOnIfGone(m_events, true);
    // Carried rows that found no new file are lost with the removed one.
    m_rowsLost +=
        static_cast<std::uint64_t>(std::count(m_rowsCarried.begin(), m_rowsCarried.end(), '\n'));
    m_rowsCarried.clear();
    m_eventsCarried.clear();
    // Rows lost at the end are told now, if the events file takes it.
    if (m_untoldFailure) tellUntoldFailure(m_day);
    if (m_rowsLost > 0 &&
        appendEvent(m_clock.nowMs(), RecordEvent::RowsLost, QString::number(m_rowsLost), m_day)
            .ok) {
      m_rowsLost = 0;
    }
  }
  for (RecordFile* file : {&m_rows, &m_events}) {
    const QString path = file->path();
    if (const auto error = file->close(); error && status.ok) {
      status = RecordStatus::failure(fileFailureText(path, *error));
    }
  }
  m_dayBegun = false;
  // A stop is not held for ever by a disk that hangs: what it left is told.
  const std::vector<QString> left = m_syncer.waitIdle(FileSyncer::kEndWait);
  if (const RecordStatus synced = syncFailure(); status.ok) status = synced;
  if (!left.empty() && status.ok) {
    status = RecordStatus::failure(
        QStringLiteral("the disk did not finish syncing %1 within %2 s; left to finish on its own")
            .arg(QStringList(left.begin(), left.end()).join(QStringLiteral(", ")))
            .arg(FileSyncer::kEndWait.count() / 1000));
  }
  return status;
}

quint64 RecordWriter::syncCount() const { return m_rows.syncCount() + m_events.syncCount(); }

std::optional<QString> RecordWriter::prepareRows(QDate date, qint64 rowBytes) {
  if (!m_dayBegun || date != m_day) beginDay(date);
  // After a failure the same file goes on when it is still there; else a new one begins.
  const auto gone = findGone(m_rows);
  if (gone || (!m_rows.isOpen() && (!m_rows.hasFile() || m_rows.reopen()))) {
    auto failure = beginFile(m_rows, m_part, false);
    if (gone) noteFailure(m_clock.nowMs(), *gone);
    return failure;
  }
  // A part holds at least one row, so that a small limit still makes progress.
  const auto headerBytes = static_cast<qint64>(kRecordHeader.size());
  if (m_rows.size() + rowBytes > m_maxBytes && m_rows.size() > headerBytes) {
    return beginFile(m_rows, m_part + 1, false);
  }
  return std::nullopt;
}

std::optional<QString> RecordWriter::prepareEvents(QDate date) {
  if (!m_dayBegun || date != m_day) beginDay(date);
  const auto gone = findGone(m_events);
  if (gone || (!m_events.isOpen() && (!m_events.hasFile() || m_events.reopen()))) {
    auto failure = beginFile(m_events, m_eventsPart, true);
    if (gone) noteFailure(m_clock.nowMs(), *gone);
    return failure;
  }
  return std::nullopt;
}

// A file removed while open would swallow every later row unseen: the rows it took since it
// surely had a name go on into the next file of its kind. The failure is told by the caller
// once that file begins.
std::optional<QString> RecordWriter::findGone(RecordFile& file, bool look) {
  if (!file.isOpen() || file.stillThere(look)) return std::nullopt;
  (&file == &m_events ? m_eventsCarried : m_rowsCarried) += file.rowsSinceNamed();
  const QString detail = QStringLiteral("%1: removed while being written").arg(file.path());
  file.close();
  return detail;
}

// Before a file is left for good (a new day, the close), rows the event loop has not yet told
// of as gone with it go on into a new file; one look with fstat.
void RecordWriter::carryOnIfGone(RecordFile& file, bool events) {
  if (const auto gone = findGone(file, true)) {
    beginFile(file, events ? m_eventsPart : m_part, events);
    noteFailure(m_clock.nowMs(), *gone);
  }
}

void RecordWriter::beginDay(QDate date) {
  if (m_dayBegun) {
    carryOnIfGone(m_rows, false);
    carryOnIfGone(m_events, true);
  }
  m_rows.forget();
  m_events.forget();
  m_dayBegun = true;
  m_day = date;
  // The day's first part is one whose record and events names are both free, so that the
  // two files of a run carry the same number.
  int part = 1;
  while (part < kMaxPart && !partIsFree(part)) ++part;
  m_part = part;
  m_eventsPart = part;
}

std::optional<QString> RecordWriter::beginFile(RecordFile& file, int from, bool events) {
  if (const auto failure = makeDirectory(m_directory)) {
    file.close();
    return failure;
  }
  file.close();
  for (int part = from; part < kMaxPart; ++part) {
    if (!partIsFree(part)) continue;
    const QString path = pathOf(events ? eventsFileName(m_station, m_day, part)
                                       : recordFileName(m_station, m_day, part));
    const auto error = file.create(path, events ? kEventsHeader : kRecordHeader);
    if (!error) {
      (events ? m_eventsPart : m_part) = part;
      std::string& carried = events ? m_eventsCarried : m_rowsCarried;
      if (!carried.empty()) {
        if (const auto failed = file.append(carried)) {
          file.close();
          return fileFailureText(path, *failed);
        }
        carried.clear();
      }
      // A new day or part: the oldest may go now.
      askRetention();
      return std::nullopt;
    }
    // Taken between the look and the make: try the next number.
    if (*error != EEXIST) return fileFailureText(path, *error);
  }
  return QStringLiteral("%1: no free file name for %2")
      .arg(m_directory, m_day.toString(Qt::ISODate));
}

// Free when neither name of the part is taken, this run's own files apart.
bool RecordWriter::partIsFree(int part) const {
  const QString rows = pathOf(recordFileName(m_station, m_day, part));
  const QString events = pathOf(eventsFileName(m_station, m_day, part));
  return (rows == m_rows.path() || nameIsFree(rows)) &&
         (events == m_events.path() || nameIsFree(events));
}

QString RecordWriter::pathOf(const QString& name) const { return QDir(m_directory).filePath(name); }

RecordStatus RecordWriter::appendEvent(qint64 ms, RecordEvent kind, const QString& detail,
                                       QDate fileDate) {
  const std::string row = formatEventRow(ms, kind, utf8(detail));
  auto failure = prepareEvents(fileDate);
  if (!failure) {
    if (const auto error = m_events.append(row)) failure = fileFailureText(m_events.path(), *error);
  }
  if (failure) {
    m_events.close();
    return RecordStatus::notWritten(*failure);
  }
  return RecordStatus::success();
}

bool RecordWriter::tellUntoldFailure(QDate fileDate) {
  if (!appendEvent(m_untoldFailure->ms, RecordEvent::RecordFailed, m_untoldFailure->detail,
                   fileDate)
           .ok) {
    return false;
  }
  m_untoldFailure.reset();
  return true;
}

RecordStatus RecordWriter::rowFailed(const QString& detail) {
  ++m_rowsLost;
  m_rows.close();
  noteFailure(m_clock.nowMs(), detail);
  return RecordStatus::notWritten(detail);
}

// Only the first failure since writing last worked is told; the rest are counted rows.
void RecordWriter::noteFailure(qint64 ms, const QString& detail) {
  if (m_failureNoted) return;
  m_failureNoted = true;
  m_untoldFailure = Failure{ms, detail};
  // The events file may still take it when only the record's file fails.
  tellUntoldFailure(currentDay());
}

// Writing works again: what was lost goes into the events.
void RecordWriter::tellRecovery() {
  if (m_untoldFailure && !tellUntoldFailure(m_day)) return;
  if (m_rowsLost > 0) {
    if (!appendEvent(m_clock.nowMs(), RecordEvent::RowsLost, QString::number(m_rowsLost), m_day)
             .ok) {
      return;
    }
    m_rowsLost = 0;
  }
  m_failureNoted = false;
}

QDate RecordWriter::currentDay() const {
  return m_dayBegun ? m_day : m_clock.localDate(m_clock.nowMs());
}

RecordStatus RecordWriter::syncIfDue(qint64 nowMs) {
  // What the syncer found since the last call is told first, on the caller's thread.
  RecordStatus status = syncFailure();
  // A clock set back counts as due, so that syncing never stops.
  if (nowMs - m_lastSyncMs < kSyncIntervalMs && nowMs >= m_lastSyncMs) return status;
  m_lastSyncMs = nowMs;
  for (RecordFile* file : {&m_rows, &m_events}) {
    if (const auto error = file->sync(); error && status.ok) {
      status = RecordStatus::failure(fileFailureText(file->path(), *error));
    }
  }
  return status;
}

RecordStatus RecordWriter::syncFailure() {
  const auto failure = m_syncer.takeFailure();
  if (!failure) return RecordStatus::success();
  return RecordStatus::failure(fileFailureText(failure->path, failure->error));
}

}  // namespace varendal
