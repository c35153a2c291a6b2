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

  static RecordStatus success() { return {}; }
  static RecordStatus failure(const QString& detail) {
    return {false, QString::fromUtf8(kRecordWriteFailed), detail};
  }
};

}  // namespace varendal
