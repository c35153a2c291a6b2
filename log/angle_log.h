#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

#include "clock_texts.h"
#include "log_status.h"

namespace varendal {

// The measurement log: one file in the given directory, created empty under a working name,
// one line per accepted frame, kept under a dated name or deleted at the end. The file is
// open only while one line is written; the working name is locked while the log owns it,
// so that two programs on one directory never share a file. Failures are returned, never
// thrown; the log stays usable after them.
class AngleLog {
 public:
  // clock is the program-wide clock texts, read at each line and at the end; it must
  // outlive the log.
  AngleLog(QString directory, const ClockTexts& clock);

  // Makes the directory if missing and takes the first working name that no running
  // program holds. A log an earlier run left there is kept under its final name first (for
  // the moment it last changed) and reported with kLogLeftoverKept; an empty one is used as
  // it is. What cannot be kept, or is not a regular file, is left alone and reported with
  // kLogCannotCreate, and the log takes the next working name.
  LogStatus createLog();
  // Appends one line; the numbering advances only when the line was written. A link, FIFO
  // or anything else but a regular file under the working name is never written through.
  LogStatus appendRecord(const QString& xText, const QString& yText);
  void requestSave();
  // Keeps the working file under its final name when save was asked for, else deletes it;
  // then gives the working name up.
  LogFinish finishLog();

  QString directory() const;
  // The working file: the one createLog took, else the first working name.
  QString workingPath() const;
  int recordCounter() const;
  QString recordText() const;
  bool saveOnExit() const;

 private:
  LogFinish keep();
  LogFinish discard();

  QString m_directory;
  const ClockTexts& m_clock;
  QString m_workingPath;
  bool m_torn = false;  // the working file ends in a part line that could not be cut off
  std::unique_ptr<QLockFile> m_lock;
  int m_recordCounter = 1;
  QString m_recordText;
  bool m_saveOnExit = false;
};

}  // namespace varendal
