#pragma once

#include <QList>
#include <QString>

namespace varendal {

// The text of an address list for the bus window's box, in the given order: runs of three or
// more rising addresses as "a-b", the rest one by one, separated by commas ("1-4,9,12").
// AddressList::parse reads it back to the same list.
QString addressListText(const QList<quint8>& addresses);

}  // namespace varendal
