/*
 * Writes addresses as text, folding runs of consecutive values.
 */
#include "address_list_text.h"

#include <QStringList>

namespace varendal {

QString addressListText(const QList<quint8>& addresses) {
  QStringList pieces;
  for (qsizetype i = 0; i < addresses.size();) {
    // The sum is an int, so 0 after 255 does not continue a run. 1, 2, 5, 6, 7 gives "1,2,5-7".
    qsizetype end = i + 1;
    while (end < addresses.size() && addresses[end] == addresses[end - 1] + 1) ++end;
    if (end - i >= 3) {
      pieces << QStringLiteral("%1-%2").arg(addresses[i]).arg(addresses[end - 1]);
    } else {
      for (qsizetype k = i; k < end; ++k) pieces << QString::number(addresses[k]);
    }
    i = end;
  }
  return pieces.join(u',');
}

}  // namespace varendal
