#pragma once

#include <QString>

namespace varendal {

// What both headless recorders open: port 1 at this baud unless --baud says otherwise.
inline constexpr int kHeadlessDefaultBaud = 9600;
inline const QString kHeadlessPort = QStringLiteral("1");

// One stderr line of a failure: the short text, then the system's words when there are any.
inline QString failureLine(const QString& text, const QString& detail) {
  return detail.isEmpty() ? text : QStringLiteral("%1: %2").arg(text, detail);
}

}  // namespace varendal
