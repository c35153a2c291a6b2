#include "record_retention.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "record_names.h"
#include "system_text.h"

namespace varendal {

std::optional<int> retentionDays(const QString& text) {
  bool ok = false;
  const int days = text.trimmed().toInt(&ok);
  if (!ok || days < 1 || days > 36500) return std::nullopt;
  return days;
}

std::optional<qint64> retentionBytes(const QString& gib) {
  bool ok = false;
  const double value = gib.trimmed().toDouble(&ok);
  if (!ok || !(value > 0) || value > double(1 << 20)) return std::nullopt;
  const auto bytes = qint64(value * double(qint64(1) << 30));
  if (bytes < 1) return std::nullopt;
  return bytes;
}

namespace {

// The digits at the start of text, as many as there are.
qsizetype leadingDigits(QStringView text) {
  qsizetype n = 0;
  while (n < text.size() && text[n] >= u'0' && text[n] <= u'9') ++n;
  return n;
}

}  // namespace

// By hand rather than by a regular expression: a run that only records then never wakes the
// regular expression library (its pages are half a megabyte of the station's memory).
std::optional<RecordFileEntry> parseRecordFileName(const QString& name, const QString& station) {
  const QString prefix = QStringLiteral("varendal-") + stationName(station) + u'-';
  if (!name.startsWith(prefix)) return std::nullopt;
  // "YYYY-MM-DD", then "-N" for a part after the first, "-events", ".csv".
  QStringView rest = QStringView(name).mid(prefix.size());
  if (rest.size() < 10 || leadingDigits(rest) != 4 || rest[4] != u'-' ||
      leadingDigits(rest.mid(5)) != 2 || rest[7] != u'-' || leadingDigits(rest.mid(8)) < 2)
    return std::nullopt;
  if (rest.size() > 10 && rest[10] >= u'0' && rest[10] <= u'9') return std::nullopt;
  RecordFileEntry entry;
  entry.name = name;
  entry.date = QDate::fromString(rest.first(10).toString(), Qt::ISODate);
  if (!entry.date.isValid()) return std::nullopt;
  rest = rest.sliced(10);
  entry.part = 1;
  if (rest.startsWith(u'-') && leadingDigits(rest.sliced(1)) > 0) {
    const qsizetype digits = leadingDigits(rest.sliced(1));
    bool ok = false;
    entry.part = rest.sliced(1, digits).toInt(&ok);
    // Part 1 has no number of its own: "-1" is another station's name ending in a digit.
    if (!ok || entry.part < 2) return std::nullopt;
    rest = rest.sliced(1 + digits);
  }
  entry.events = rest.startsWith(u"-events");
  if (entry.events) rest = rest.sliced(7);
  if (rest != u".csv") return std::nullopt;
  return entry;
}

std::vector<RecordFileEntry> listRecordFiles(const QString& directory, const QString& station) {
  std::vector<RecordFileEntry> files;
  // No name filter: QDir matches one with a regular expression.
  const QFileInfoList infos = QDir(directory).entryInfoList(QDir::Files);
  for (const QFileInfo& info : infos) {
    // A link is not the record's own file: neither followed nor removed.
    if (info.isSymLink()) continue;
    if (auto entry = parseRecordFileName(info.fileName(), station)) {
      entry->bytes = info.size();
      files.push_back(std::move(*entry));
    }
  }
  std::sort(files.begin(), files.end(), [](const RecordFileEntry& a, const RecordFileEntry& b) {
    return std::tie(a.date, a.part, a.events) < std::tie(b.date, b.part, b.events);
  });
  return files;
}

std::vector<RecordRemoval> filesToRemove(const std::vector<RecordFileEntry>& files,
                                         const RecordRetention& retention, QDate today,
                                         const QStringList& open) {
  std::vector<RecordRemoval> removals;
  std::vector<bool> removed(files.size(), false);
  // Only files older than the open one of their kind (the events file of a day stays open
  // while its record runs to later parts): a file begun after the look was asked is newer.
  std::size_t openAt[2] = {files.size(), files.size()};
  for (std::size_t i = files.size(); i-- > 0;)
    if (open.contains(files[i].name)) openAt[files[i].events ? 1 : 0] = i;
  const auto candidate = [&](std::size_t i) { return i < openAt[files[i].events ? 1 : 0]; };
  qint64 kept = 0;
  for (const RecordFileEntry& file : files) kept += file.bytes;
  const auto remove = [&](std::size_t i, const QString& why) {
    removed[i] = true;
    kept -= files[i].bytes;
    removals.push_back({files[i], why});
  };
  if (retention.keepDays > 0) {
    const QDate oldestKept = today.addDays(-(retention.keepDays - 1));
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (candidate(i) && files[i].date < oldestKept)
        remove(i, QStringLiteral("older than %1 days").arg(retention.keepDays));
    }
  }
  if (retention.keepBytes > 0) {
    for (std::size_t i = 0; i < files.size() && kept > retention.keepBytes; ++i) {
      if (removed[i] || !candidate(i)) continue;
      remove(i, QStringLiteral("the record past %1 bytes").arg(retention.keepBytes));
    }
  }
  std::sort(removals.begin(), removals.end(), [](const RecordRemoval& a, const RecordRemoval& b) {
    return std::tie(a.file.date, a.file.part, a.file.events) <
           std::tie(b.file.date, b.file.part, b.file.events);
  });
  return removals;
}

RecordPruner::~RecordPruner() {
  {
    const std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void RecordPruner::request(const QString& directory, const QString& station, QDate today,
                           const QStringList& open) {
  {
    const std::lock_guard lock(m_mutex);
    m_pending = Look{directory, station, today, open};
    if (!m_thread.joinable()) m_thread = std::thread(&RecordPruner::run, this);
  }
  m_wake.notify_one();
}

void RecordPruner::waitIdle() {
  std::unique_lock lock(m_mutex);
  m_idle.wait(lock, [this] { return !m_pending && !m_busy; });
}

std::vector<RecordPruner::Removed> RecordPruner::takeRemoved() {
  const std::lock_guard lock(m_mutex);
  m_hasRemoved.store(false, std::memory_order_release);
  return std::exchange(m_removed, {});
}

RecordPruner::Figures RecordPruner::figures() const {
  const std::lock_guard lock(m_mutex);
  return m_figures;
}

void RecordPruner::run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || m_pending; });
    if (!m_pending) return;
    const Look next = std::move(*m_pending);
    m_pending.reset();
    m_busy = true;
    lock.unlock();
    look(next);
    lock.lock();
    m_busy = false;
    m_idle.notify_all();
  }
}

void RecordPruner::look(const Look& look) {
  const std::vector<RecordFileEntry> files = listRecordFiles(look.directory, look.station);
  qint64 kept = 0;
  for (const RecordFileEntry& file : files) kept += file.bytes;
  std::vector<Removed> done;
  for (const RecordRemoval& removal : filesToRemove(files, m_retention, look.today, look.open)) {
    const QByteArray path = QFile::encodeName(QDir(look.directory).filePath(removal.file.name));
    Removed removed{removal.file.name, removal.file.bytes, removal.why, {}};
    if (std::remove(path.constData()) != 0) {
      removed.failure = systemMessage(errno);
    } else {
      kept -= removal.file.bytes;
    }
    done.push_back(std::move(removed));
  }
  const std::lock_guard lock(m_mutex);
  for (Removed& removed : done) {
    if (removed.failure.isEmpty()) {
      ++m_figures.filesRemoved;
      m_figures.bytesRemoved += std::uint64_t(removed.bytes);
    }
    m_removed.push_back(std::move(removed));
  }
  m_figures.bytesKept = std::uint64_t(std::max<qint64>(kept, 0));
  if (!m_removed.empty()) m_hasRemoved.store(true, std::memory_order_release);
}

}  // namespace varendal
