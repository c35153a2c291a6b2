#include "angle_log.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "locale_charset.h"
#include "log_line.h"
#include "log_names.h"

namespace varendal {

namespace {

// QDir::mkpath gives no reason when it fails; the filesystem library does.
std::error_code makeDirectory(const QString& directory) {
  std::error_code error;
  const std::filesystem::path path(QFile::encodeName(directory).toStdString());
  std::filesystem::create_directories(path, error);
  if (!error && !std::filesystem::is_directory(path, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  return error;
}

}  // namespace

AngleLog::AngleLog(QString directory, const ClockTexts& clock)
    : m_directory(std::move(directory)), m_clock(clock), m_recordText(recordTextFor(1)) {}

LogStatus AngleLog::createLog() {
  if (const std::error_code error = makeDirectory(m_directory)) {
    return LogStatus::failure(kLogCannotCreate, QString::fromStdString(error.message()));
  }
  QFile file(workingPath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return LogStatus::failure(kLogCannotCreate, file.errorString());
  }
  file.close();
  if (file.error() != QFileDevice::NoError) {
    return LogStatus::failure(kLogCannotCreate, file.errorString());
  }
  return LogStatus::success();
}

LogStatus AngleLog::appendRecord(const QString& xText, const QString& yText) {
  const QByteArray line = toLocaleCharset(formatLogLine(m_recordText, xText, yText, m_clock));
  QFile file(workingPath());
  // Unbuffered: the whole line goes to the system in one write, and a full disk shows here.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
    return LogStatus::failure(kLogWriteFailed, file.errorString());
  }
  const qint64 sizeBefore = file.size();
  const qint64 written = file.write(line);
  if (written != line.size()) {
    const QString detail = file.errorString();
    // Cut a half-written line off again so that the next line starts on a line of its own;
    // when even that fails there is nothing more to do than report the write.
    if (written > 0) file.resize(sizeBefore);
    return LogStatus::failure(kLogWriteFailed, detail);
  }
  file.close();
  if (file.error() != QFileDevice::NoError) {
    return LogStatus::failure(kLogWriteFailed, file.errorString());
  }
  // The n-th line of the file carries number n, so only a written line advances it.
  if (m_recordCounter < std::numeric_limits<int>::max()) ++m_recordCounter;
  m_recordText = recordTextFor(m_recordCounter);
  return LogStatus::success();
}

void AngleLog::requestSave() { m_saveOnExit = true; }

LogFinish AngleLog::finishLog() { return m_saveOnExit ? keep() : discard(); }

LogFinish AngleLog::keep() {
  const QString name = freeLogName(m_directory, finalLogName(m_clock));
  const QString keptPath = QDir(m_directory).filePath(name);
  QFile file(workingPath());
  // QFile::rename never replaces an existing file.
  if (!file.rename(keptPath)) {
    return {LogStatus::failure(kLogSaveFailed, file.errorString()), QString()};
  }
  return {LogStatus::success(), keptPath};
}

LogFinish AngleLog::discard() {
  QFile file(workingPath());
  // A working file that is already gone is as deleted as it can be.
  if (!file.exists()) return {LogStatus::success(), QString()};
  if (!file.remove()) return {LogStatus::failure(kLogSaveFailed, file.errorString()), QString()};
  return {LogStatus::success(), QString()};
}

QString AngleLog::directory() const { return m_directory; }

QString AngleLog::workingPath() const {
  return QDir(m_directory).filePath(QString::fromUtf8(kWorkingName));
}

int AngleLog::recordCounter() const { return m_recordCounter; }

QString AngleLog::recordText() const { return m_recordText; }

bool AngleLog::saveOnExit() const { return m_saveOnExit; }

}  // namespace varendal
