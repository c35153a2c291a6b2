#pragma once

#include <QString>

namespace varendal {

// The short texts the status line shows for a failing log operation.
inline constexpr const char* kLogCannotCreate = "日志无法创建";
inline constexpr const char* kLogWriteFailed = "日志写入失败";
inline constexpr const char* kLogSaveFailed = "日志保存失败";
// The short text for a log that an earlier run left and the start kept.
inline constexpr const char* kLogLeftoverKept = "已保留上次日志";

// The outcome of one log operation: shortText for the status line, detail the system's
// message (or the kept path). A success may still carry a text worth showing.
struct LogStatus {
  bool ok = true;
  QString shortText;
  QString detail;
  // createLog: where the log an earlier run left was kept, empty when there was none.
  QString keptPath;

  static LogStatus success() { return {}; }
  static LogStatus failure(const char* shortText, const QString& detail) {
    return {false, QString::fromUtf8(shortText), detail, QString()};
  }
  static LogStatus notice(const char* shortText, const QString& detail) {
    return {true, QString::fromUtf8(shortText), detail, QString()};
  }
};

// The outcome of finishLog: keptPath is the kept log's path, empty when it was deleted or
// could not be kept.
struct LogFinish {
  LogStatus status;
  QString keptPath;
};

}  // namespace varendal
