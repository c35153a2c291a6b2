#include "angle_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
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

QString onPath(const QString& path, const QString& why) {
  return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
}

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

// A file opened for writing; fd is -1 and failure says why when it could not be.
struct OpenFile {
  int fd = -1;
  struct stat info {};
  QString failure;
};

// Opens path for writing, never through a symbolic link and never waiting for the reader of
// a FIFO; anything but a regular file is closed again at once.
OpenFile openRegularFile(const QString& path, int flags) {
  OpenFile file;
  file.fd = ::open(QFile::encodeName(path).constData(),
                   O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags, 0666);
  if (file.fd < 0) {
    file.failure = systemMessage(errno);
  } else if (::fstat(file.fd, &file.info) != 0) {
    file.failure = systemMessage(errno);
  } else if (!S_ISREG(file.info.st_mode)) {
    file.failure = QStringLiteral("not a regular file");
  }
  if (!file.failure.isEmpty() && file.fd >= 0) {
    ::close(file.fd);
    file.fd = -1;
  }
  return file;
}

// Appends bytes with one write call where the system allows it; a line that could be
// written only in part is cut off again so that the next line starts on a line of its own.
// torn says that the file ends in a part line that could not be cut off: it is ended first.
std::optional<QString> appendBytes(const QString& path, const QByteArray& bytes, bool& torn) {
  const OpenFile file = openRegularFile(path, O_APPEND | O_CREAT);
  if (file.fd < 0) return file.failure;
  std::optional<QString> failure;
  const QByteArray whole = torn ? QByteArrayLiteral("\r\n") + bytes : bytes;
  qsizetype done = 0;
  while (done < whole.size()) {
    const ssize_t n = ::write(file.fd, whole.constData() + done, whole.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = systemMessage(n < 0 ? errno : EIO);
      break;
    }
    done += n;
  }
  if (!failure) {
    torn = false;
  } else if (done > 0 && ::ftruncate(file.fd, file.info.st_size) != 0) {
    // The failure told is the write's; the part line is ended by the next append.
    torn = true;
  }
  if (::close(file.fd) != 0 && !failure) failure = systemMessage(errno);
  return failure;
}

// Renames without ever replacing a file; errno tells why it failed.
bool renameNoReplace(const QString& from, const QString& to) {
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
      0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // A filesystem that cannot promise it: look first, as a plain rename would replace.
  struct stat existing {};
  if (::lstat(target.constData(), &existing) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(source.constData(), target.constData()) == 0;
}

// Keeps path under the free final name for clock in directory; the kept path, or the
// reason it stayed where it is. A name taken in the meantime moves on to the next one.
std::pair<QString, QString> keepUnderFinalName(const QString& path, const QString& directory,
                                               const ClockTexts& clock) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString kept = QDir(directory).filePath(freeLogName(directory, finalLogName(clock)));
    if (renameNoReplace(path, kept)) return {kept, QString()};
    if (errno != EEXIST) return {QString(), systemMessage(errno)};
  }
  return {QString(), systemMessage(EEXIST)};
}

// The lock beside a working file, hidden so that the folder shows only logs.
QString lockPathOf(const QString& workingPath) {
  const QFileInfo info(workingPath);
  return info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".lock"));
}

QString lockFailure(const QLockFile& lock) {
  const QString why = lock.error() == QLockFile::PermissionError
                          ? systemMessage(EACCES)
                          : QStringLiteral("the lock could not be written");
  return onPath(lock.fileName(), why);
}

// What came of one working name whose lock this program holds.
struct Claim {
  enum Outcome {
    Ready,     // the file is there, empty, and the log's
    Occupied,  // something that must stay as it is holds the name
    Failed,    // the directory does not let a file be made
  } outcome;
  QString failure;
  QString keptPath;
};

// Makes the working file at path, or takes an empty one as it is. A leftover with lines is
// kept first under the final name of its last change; it is never emptied.
Claim claimWorkingFile(const QString& path, const QString& directory) {
  struct stat existing {};
  const bool existed = ::lstat(QFile::encodeName(path).constData(), &existing) == 0;
  const OpenFile file = openRegularFile(path, O_CREAT);
  if (file.fd < 0) {
    return {existed ? Claim::Occupied : Claim::Failed, onPath(path, file.failure), QString()};
  }
  const qint64 changedMs =
      qint64(file.info.st_mtim.tv_sec) * 1000 + file.info.st_mtim.tv_nsec / 1000000;
  const bool empty = file.info.st_size == 0;
  ::close(file.fd);
  if (empty) return {Claim::Ready, QString(), QString()};

  const auto [keptPath, whyNot] =
      keepUnderFinalName(path, directory, clockTextsAt(QDateTime::fromMSecsSinceEpoch(changedMs)));
  if (keptPath.isEmpty()) return {Claim::Occupied, onPath(path, whyNot), QString()};
  const OpenFile fresh = openRegularFile(path, O_CREAT | O_EXCL);
  if (fresh.fd < 0) return {Claim::Failed, onPath(path, fresh.failure), keptPath};
  ::close(fresh.fd);
  return {Claim::Ready, QString(), keptPath};
}

}  // namespace

AngleLog::AngleLog(QString directory, const ClockTexts& clock)
    : m_directory(std::move(directory)),
      m_clock(clock),
      m_workingPath(QDir(m_directory).filePath(workingLogName())),
      m_recordText(recordTextFor(1)) {}

LogStatus AngleLog::createLog() {
  // Called again, the log starts over: its own lines are then kept like any leftover.
  m_lock.reset();
  m_workingPath = QDir(m_directory).filePath(workingLogName());
  if (const auto failure = makeDirectory(m_directory)) {
    return LogStatus::failure(kLogCannotCreate, *failure);
  }
  QString occupied;  // why the first name that could not be used was left alone
  QString keptPath;
  for (int n = 1;; ++n) {
    const QString path = QDir(m_directory).filePath(workingLogName(n));
    auto lock = std::make_unique<QLockFile>(lockPathOf(path));
    // The log is held for the whole run: a live program's lock never turns stale by age.
    // A dead program's lock is stale by its process id (or the boot it was taken in).
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
      if (lock->error() == QLockFile::LockFailedError) continue;  // another program's log
      LogStatus status = LogStatus::failure(kLogCannotCreate, lockFailure(*lock));
      status.keptPath = keptPath;
      return status;
    }
    const Claim claim = claimWorkingFile(path, m_directory);
    if (!claim.keptPath.isEmpty()) keptPath = claim.keptPath;
    if (claim.outcome == Claim::Occupied) {
      if (occupied.isEmpty()) occupied = claim.failure;
      continue;
    }
    LogStatus status;
    if (claim.outcome == Claim::Failed) {
      status = LogStatus::failure(kLogCannotCreate, claim.failure);
    } else {
      m_lock = std::move(lock);
      m_workingPath = path;
      if (!occupied.isEmpty()) {
        status = LogStatus::failure(kLogCannotCreate,
                                    QStringLiteral("%1; this run logs to %2")
                                        .arg(occupied, QDir::toNativeSeparators(path)));
      } else if (!keptPath.isEmpty()) {
        status = LogStatus::notice(kLogLeftoverKept, QDir::toNativeSeparators(keptPath));
      }
    }
    status.keptPath = keptPath;
    return status;
  }
}

LogStatus AngleLog::appendRecord(const QString& xText, const QString& yText) {
  const QByteArray line = toLocaleCharset(formatLogLine(m_recordText, xText, yText, m_clock));
  if (const auto failure = appendBytes(m_workingPath, line, m_torn)) {
    return LogStatus::failure(kLogWriteFailed, *failure);
  }
  // The n-th line of the file carries number n, so only a written line advances it.
  if (m_recordCounter < std::numeric_limits<int>::max()) ++m_recordCounter;
  m_recordText = recordTextFor(m_recordCounter);
  return LogStatus::success();
}

void AngleLog::requestSave() { m_saveOnExit = true; }

LogFinish AngleLog::finishLog() {
  LogFinish finish = m_saveOnExit ? keep() : discard();
  // The name is given up only when the file has left it; else the window stays and so does
  // the log.
  if (finish.status.ok) m_lock.reset();
  return finish;
}

LogFinish AngleLog::keep() {
  const auto [keptPath, whyNot] = keepUnderFinalName(m_workingPath, m_directory, m_clock);
  // On failure the working file stays under its name.
  if (keptPath.isEmpty()) return {LogStatus::failure(kLogSaveFailed, whyNot), QString()};
  return {LogStatus::success(), keptPath};
}

LogFinish AngleLog::discard() {
  QFile file(m_workingPath);
  // A working file that is already gone is as deleted as it can be.
  if (!file.exists()) return {LogStatus::success(), QString()};
  if (!file.remove()) return {LogStatus::failure(kLogSaveFailed, file.errorString()), QString()};
  return {LogStatus::success(), QString()};
}

QString AngleLog::directory() const { return m_directory; }

QString AngleLog::workingPath() const { return m_workingPath; }

int AngleLog::recordCounter() const { return m_recordCounter; }

QString AngleLog::recordText() const { return m_recordText; }

bool AngleLog::saveOnExit() const { return m_saveOnExit; }

}  // namespace varendal
