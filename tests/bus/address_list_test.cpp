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
// Each names the item by its number and text, and why it is no address or range.
const BadList kBadLists[] = {
    {"5-x", "地址列表有误：第 1 项“5-x”：范围的终点 x 不是十进制数"},
    {"1,2,5-x,9", "地址列表有误：第 3 项“5-x”：范围的终点 x 不是十进制数"},
    {"256", "地址列表有误：第 1 项“256”：超出 0-255"},
    {"1-300", "地址列表有误：第 1 项“1-300”：范围的终点 300 超出 0-255"},
    {"8-5", "地址列表有误：第 1 项“8-5”：起点 8 大于终点 5"},
    {"-3", "地址列表有误：第 1 项“-3”：范围缺少起点"},
    {"4-", "地址列表有误：第 1 项“4-”：范围缺少终点"},
    {"1-2-3", "地址列表有误：第 1 项“1-2-3”：一个范围只有两端"},
    {"+5", "地址列表有误：第 1 项“+5”：不是十进制数"},
    {"0x10", "地址列表有误：第 1 项“0x10”：不是十进制数"},
    {"2.5", "地址列表有误：第 1 项“2.5”：不是十进制数"},
    {"1;2", "地址列表有误：第 1 项“1;2”：不是十进制数"},
    {"1,,2", "地址列表有误：第 2 项为空（1,,2）"},
    {"1,2,", "地址列表有误：第 3 项为空（1,2,）"},
    {"", "地址列表为空"},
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
