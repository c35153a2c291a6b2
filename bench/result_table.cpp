/*
 * Builds the table line by line, escaping the cells first, and joins it at the end.
 */
#include "result_table.h"

#include <QStringList>

namespace varendal {

namespace {

QString cell(QString text) {
  // A bar inside a cell would end it early.
  return text.replace(u'|', QStringLiteral("\\|"));
}

}  // namespace

QString markdownTable(const std::vector<ResultRow>& rows) {
  QStringList lines;
  lines << QStringLiteral("| figure | cell / condition | value | target | verdict |");
  lines << QStringLiteral("|---|---|---|---|---|");
  for (const ResultRow& r : rows) {
    // One arg call fills all five places in a single pass, so a %2 inside a cell's own text stays
    // as it is.
    lines << QStringLiteral("| %1 | %2 | %3 | %4 | %5 |")
                 .arg(cell(r.figure), cell(r.condition), cell(r.value), cell(r.target),
                      cell(r.verdict));
  }
  return lines.join(u'\n') + u'\n';
}

}  // namespace varendal
