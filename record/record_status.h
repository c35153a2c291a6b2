#pragma once

#include <QString>

namespace varendal {

// The short text the status line shows when the record cannot be written.
inline constexpr const char* kRecordWriteFailed = "记录写入失败";

// The outcome of one record operation: shortText for the status line, detail the file and the
// system's message for stderr.
struct RecordStatus {
  bool ok = true;
  QString shortText;
  QString detail;
  // The row or event itself went to the file; false only when it did not. A sync that failed
  // after it is a failure all the same, but of what was written before.
  bool written = true;

  static RecordStatus success() { return {}; }
  // The row or event was not written.
  static RecordStatus notWritten(const QString& detail) {
    RecordStatus status = failure(detail);
    status.written = false;
    return status;
  }
  static RecordStatus failure(const QString& detail) {
    return {false, QString::fromUtf8(kRecordWriteFailed), detail, true};
  }
};

}  // namespace varendal
