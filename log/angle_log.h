#pragma once

#include <QString>

#include "clock_texts.h"
#include "log_status.h"

namespace varendal {

// The measurement log: one file in the given directory, created empty under a working name,
// one line per accepted frame, kept under a dated name or deleted at the end. The file is
// open only while one line is written. Failures are returned, never thrown; the log stays
// usable after them.
class AngleLog {
 public:
  static constexpr const char* kWorkingName = "倾角数据记录.txt";

  // clock is the program-wide clock texts, read at each line and at the end; it must
  // outlive the log.
  AngleLog(QString directory, const ClockTexts& clock);

  // Makes the directory if missing and creates the working file empty, replacing it.
  LogStatus createLog();
  // Appends one line; the numbering advances only when the line was written.
  LogStatus appendRecord(const QString& xText, const QString& yText);
  void requestSave();
  // Keeps the working file under its final name when save was asked for, else deletes it.
  LogFinish finishLog();

  QString directory() const;
  QString workingPath() const;
  int recordCounter() const;
  QString recordText() const;
  bool saveOnExit() const;

 private:
  LogFinish keep();
  LogFinish discard();

  QString m_directory;
  const ClockTexts& m_clock;
  int m_recordCounter = 1;
  QString m_recordText;
  bool m_saveOnExit = false;
};

}  // namespace varendal
