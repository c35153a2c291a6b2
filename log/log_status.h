#pragma once

#include <QString>

namespace varendal {

// The short texts the status line shows for a failing log operation.
inline constexpr const char* kLogCannotCreate = "日志无法创建";
inline constexpr const char* kLogWriteFailed = "日志写入失败";
inline constexpr const char* kLogSaveFailed = "日志保存失败";

// The outcome of one log operation: shortText for the status line, detail the system's
// message.
struct LogStatus {
  bool ok = true;
  QString shortText;
  QString detail;

  static LogStatus success() { return {}; }
  static LogStatus failure(const char* shortText, const QString& detail) {
    return {false, QString::fromUtf8(shortText), detail};
  }
};

// The outcome of finishLog: keptPath is the kept log's path, empty when it was deleted or
// could not be kept.
struct LogFinish {
  LogStatus status;
  QString keptPath;
};

}  // namespace varendal
