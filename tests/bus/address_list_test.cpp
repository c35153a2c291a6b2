/*
 * Checks how AddressList::parse reads a typed address list, through two tables: texts that must
 * give addresses, and texts that must give an error and no addresses. One test runs over each
 * table and puts the row's text in the trace, so a failure names its row.
 */
#include "address_list.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

struct GoodList {
  const char* text;
  std::vector<std::uint8_t> addresses;
};
// A repeated address keeps its first place: in "3,1-4,2" the range adds only 1, 2 and 4, and the
// last 2 adds nothing.
const GoodList kGoodLists[] = {
    {"1,2,5-8", {1, 2, 5, 6, 7, 8}},
    {"8,3,1", {8, 3, 1}},  // the given order stands
    {"3,1-4,2", {3, 1, 2, 4}},
    {" 1 , 2 ", {1, 2}},
    {"5 - 6", {5, 6}},
    {"0,255", {0, 255}},
    {"7-7", {7}},
    {"250-255", {250, 251, 252, 253, 254, 255}},
    {"1，2", {1, 2}},  // the full-width comma of a Chinese input method
    {"007", {7}},
};

TEST(AddressList, ReadsAddressesAndRangesInTheGivenOrderEachOnce) {
  for (const auto& c : kGoodLists) {
    SCOPED_TRACE(c.text);
    const AddressList list = AddressList::parse(c.text);
    EXPECT_TRUE(list.ok()) << list.error;
    EXPECT_EQ(list.addresses, c.addresses);
  }
}

struct BadList {
  const char* text;
  const char* error;
};
// A bad piece is named alone, as 5-x out of "1,2,5-x,9"; an empty piece has nothing to name, so
// "1,,2" is quoted whole.
const BadList kBadLists[] = {
    {"5-x", "地址列表有误：5-x"},     {"1,2,5-x,9", "地址列表有误：5-x"},
    {"256", "地址列表有误：256"},     {"8-5", "地址列表有误：8-5"},
    {"-3", "地址列表有误：-3"},       {"4-", "地址列表有误：4-"},
    {"1-2-3", "地址列表有误：1-2-3"}, {"+5", "地址列表有误：+5"},
    {"0x10", "地址列表有误：0x10"},   {"2.5", "地址列表有误：2.5"},
    {"1;2", "地址列表有误：1;2"},     {"1,,2", "地址列表有误：1,,2"},
    {"1,2,", "地址列表有误：1,2,"},   {"", "地址列表为空"},
    {"  ", "地址列表为空"},
};

TEST(AddressList, ABadListNamesTheOffendingPiece) {
  for (const auto& c : kBadLists) {
    SCOPED_TRACE(c.text);
    const AddressList list = AddressList::parse(c.text);
    EXPECT_FALSE(list.ok());
    EXPECT_EQ(list.error, c.error);
    EXPECT_TRUE(list.addresses.empty());
  }
}

}  // namespace
}  // namespace varendal
