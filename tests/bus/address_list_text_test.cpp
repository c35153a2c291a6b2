/*
 * Checks that addressListText keeps the given order while shortening rising runs to ranges, and
 * that AddressList::parse reads the text back to the same list.
 */
#include "address_list_text.h"

#include <gtest/gtest.h>

#include "address_list.h"

namespace varendal {
namespace {

QList<quint8> everyAddress() {
  QList<quint8> all;
  // The counter is an int because a quint8 would wrap from 255 to 0 and the loop would never end.
  for (int a = 0; a < 256; ++a) all << quint8(a);
  return all;
}

struct TextCase {
  QList<quint8> addresses;
  const char* text;
};

// Two neighbours stay "1,2"; a range starts at three, and a falling run is written singly.
const TextCase kTexts[] = {
    {{}, ""},
    {{7}, "7"},
    {{1, 2}, "1,2"},
    {{1, 2, 3}, "1-3"},
    {{5, 1, 2, 3, 4, 9}, "5,1-4,9"},
    {{3, 2, 1}, "3,2,1"},
    {{2, 0, 1, 3, 4, 5, 255}, "2,0,1,3-5,255"},
    {everyAddress(), "0-255"},
};

TEST(AddressListText, RunsBecomeRangesAndTheListReadsBackTheSame) {
  for (const auto& c : kTexts) {
    SCOPED_TRACE(c.text);
    const QString text = addressListText(c.addresses);
    EXPECT_EQ(text, QString::fromLatin1(c.text));
    if (c.addresses.isEmpty()) continue;
    const AddressList list = AddressList::parse(text.toStdString());
    ASSERT_TRUE(list.ok()) << list.error;
    EXPECT_EQ(QList<quint8>(list.addresses.begin(), list.addresses.end()), c.addresses);
  }
}

}  // namespace
}  // namespace varendal
