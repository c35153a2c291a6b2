#include "listen_address.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

// A null address selects the error branch, and errorPart must then be set: an empty string is
// contained in any message, so the check would pass without testing anything.
struct AddressCase {
  const char* text;
  const char* address;  // as ListenAddress::text gives it; nullptr for an error
  const char* errorPart = nullptr;
};

const AddressCase kCases[] = {
    {"8080", "127.0.0.1:8080"},
    {"0", "127.0.0.1:0"},
    {"127.0.0.1:9100", "127.0.0.1:9100"},
    {"0.0.0.0:8080", "0.0.0.0:8080"},
    {"192.0.2.7:80", "192.0.2.7:80"},
    {"localhost:8080", "127.0.0.1:8080"},
    {"[::1]:8080", "[::1]:8080"},
    {"[::]:8080", "[::]:8080"},
    {"", nullptr, "it is empty"},
    {"http", nullptr, "the port must be a number"},
    {"65536", nullptr, "the port must be a number"},
    {"-1", nullptr, "the port must be a number"},
    {"8080 ", nullptr, "the port must be a number"},
    {"0.0.0.0:", nullptr, "the port must be a number"},
    {":8080", nullptr, "the address is missing"},
    {"station.lan:8080", "station.lan:8080"},
    {"0:8080", nullptr, "neither a dotted quad"},
    {"010.0.0.1:8080", nullptr, "neither a dotted quad"},
    {"2130706433:8080", nullptr, "neither a dotted quad"},
    {"127.1:8080", nullptr, "neither a dotted quad"},
    {"0x7f.0.0.1:8080", nullptr, "neither a dotted quad"},
    {"256.0.0.1:8080", nullptr, "neither a dotted quad"},
    {"1.2.3.4.5:8080", nullptr, "neither a dotted quad"},
    {"-pier.lan:8080", nullptr, "neither a dotted quad"},
    {"pier_1:8080", nullptr, "neither a dotted quad"},
    {"::1:8080", nullptr, "an IPv6 address goes in brackets"},
    {"[127.0.0.1]:80", nullptr, "only an IPv6 address goes in brackets"},
    {"[fe80::1%eth0]:80", nullptr, "a scope is not taken"},
};

TEST(ListenAddress, ParsesPortOrAddressAndPort) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const ListenAddressParse parse = parseListenAddress(QString::fromUtf8(c.text));
    if (c.address) {
      ASSERT_TRUE(parse.address) << parse.error.toStdString();
      EXPECT_EQ(parse.address->text().toStdString(), c.address);
      EXPECT_TRUE(parse.error.isEmpty());
    } else {
      EXPECT_FALSE(parse.address);
      EXPECT_TRUE(parse.error.contains(QString::fromUtf8(c.errorPart)))
          << parse.error.toStdString();
      // Every error says what to write instead.
      EXPECT_TRUE(parse.error.contains("ADDRESS:PORT")) << parse.error.toStdString();
    }
  }
}

}  // namespace
}  // namespace varendal
