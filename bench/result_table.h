#pragma once

#include <QString>
#include <vector>

namespace varendal {

// One line of the bench's table: what was measured, under which condition, the figure, its
// target and whether the figure meets it.
struct ResultRow {
  QString figure;
  QString condition;
  QString value;
  QString target;
  QString verdict;
};

inline const QString kPass = QStringLiteral("pass");
inline const QString kMiss = QStringLiteral("MISS");
inline const QString kInfo = QStringLiteral("info");
// Not measured because a tool the row needs is not installed.
inline const QString kSkip = QStringLiteral("skip");

inline QString verdictOf(bool met) { return met ? kPass : kMiss; }

// The rows as one markdown table.
QString markdownTable(const std::vector<ResultRow>& rows);

}  // namespace varendal
