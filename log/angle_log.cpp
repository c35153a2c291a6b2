#include "angle_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "locale_charset.h"
#include "log_line.h"
#include "log_names.h"
#include "system_text.h"

namespace varendal {

namespace {

// QDir::mkpath gives no reason when it fails; the filesystem library does.
std::optional<QString> makeDirectory(const QString& directory) {
  std::error_code error;
  const std::filesystem::path path(QFile::encodeName(directory).toStdString());
  std::filesystem::create_directories(path, error);
  if (!error && !std::filesystem::is_directory(path, error) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) return systemMessage(error.value());
  return std::nullopt;
}

// Appends bytes with one write call where the system allows it; a line that could be
// written only in part is cut off again so that the next line starts on a line of its own.
std::optional<QString> appendBytes(const QString& path, const QByteArray& bytes) {
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return systemMessage(errno);
  struct stat before {};
  const bool regular = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
  std::optional<QString> failure;
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = systemMessage(n < 0 ? errno : EIO);
      break;
    }
    done += n;
  }
  // When even the cut fails there is nothing more to do than report the write.
  if (failure && done > 0 && regular) (void)::ftruncate(fd, before.st_size);
  if (::close(fd) != 0 && !failure) failure = systemMessage(errno);
  return failure;
}

}  // namespace

AngleLog::AngleLog(QString directory, const ClockTexts& clock)
    : m_directory(std::move(directory)), m_clock(clock), m_recordText(recordTextFor(1)) {}

LogStatus AngleLog::createLog() {
  if (const auto failure = makeDirectory(m_directory)) {
    return LogStatus::failure(kLogCannotCreate, *failure);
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
  if (const auto failure = appendBytes(workingPath(), line)) {
    return LogStatus::failure(kLogWriteFailed, *failure);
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
  // QFile::rename never replaces an existing file; on failure the working file stays.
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
