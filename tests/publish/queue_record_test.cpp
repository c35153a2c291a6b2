/*
 * Checks the record format of the disk queue by encoding records, damaging them and decoding them
 * again. A record is a header followed by a body that begins with qos, retain flag and topic
 * length. The header holds a CRC-32C at offset 16, lowest byte first, taken over header bytes 4 to
 * 15 and then over the body. Tests that change a field therefore have to renew the check, or the
 * decoder could refuse the record for the check alone.
 */
#include "queue_record.h"

#include <gtest/gtest.h>

#include <string>

#include "crc32c.h"

namespace varendal {
namespace {

// The optional second argument is the result for the bytes before, which lets one check run over
// header bytes and body without joining them.
TEST(Crc32c, TheCheckValues) {
  EXPECT_EQ(crc32c("123456789"), 0xE3069283u);
  EXPECT_EQ(crc32c(""), 0u);
  EXPECT_EQ(crc32c(std::string(32, '\0')), 0x8A9136AAu);
  // In pieces as in one.
  EXPECT_EQ(crc32c("56789", crc32c("1234")), 0xE3069283u);
}

// The record must be at least kQueueRecordHeader long, or substr throws. The body is a view into
// the record and is not copied here.
std::optional<QueuedMessage> decode(const std::string& record) {
  return decodeQueueRecord(record.data(), std::string_view(record).substr(kQueueRecordHeader));
}

TEST(QueueRecord, ComesBackWithItsFields) {
  const std::string record = encodeQueueRecord(1234567, "a/b", std::string("p\0q", 3), 1, true);
  const auto message = decode(record);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->index, 1234567u);
  EXPECT_EQ(message->topic, "a/b");
  EXPECT_EQ(message->payload, std::string("p\0q", 3));
  EXPECT_EQ(message->qos, 1);
  EXPECT_TRUE(message->retain);
}

struct FieldCase {
  const char* what;
  std::size_t at;  // offset in the record
  char value;
};

// Each field set to something no record holds, with the check made to fit again.
const FieldCase kFields[] = {
    {"qos 3", kQueueRecordHeader + 0, 3},
    {"qos 255", kQueueRecordHeader + 0, char(255)},
    {"retain 2", kQueueRecordHeader + 1, 2},
    {"an empty topic", kQueueRecordHeader + 2, 0},
    {"a topic past the body", kQueueRecordHeader + 2, char(200)},
};

TEST(QueueRecord, EveryFieldIsChecked) {
  for (const auto& c : kFields) {
    SCOPED_TRACE(c.what);
    const std::string good = encodeQueueRecord(7, "a/b", "{}", 1, false);
    std::string body = good.substr(kQueueRecordHeader);
    body[c.at - kQueueRecordHeader] = c.value;
    // Taken through uint8_t so that char(255) becomes 255 and not -1 where char is signed.
    const int qos = std::uint8_t(body[0]);
    const bool retain = body[1] != 0;
    // Rebuilt so that only the field is wrong: the body as changed, under a matching check.
    std::string record = encodeQueueRecord(7, "a/b", "{}", qos, retain);
    record.replace(kQueueRecordHeader, std::string::npos, body);
    const std::uint32_t check = crc32c(body, crc32c(std::string_view(record).substr(4, 12)));
    // Lowest byte first: a check of 0x11223344 puts 0x44 at offset 16 and 0x11 at 19.
    for (int i = 0; i < 4; ++i) record[16 + std::size_t(i)] = char((check >> (8 * i)) & 0xFF);
    EXPECT_FALSE(decode(record));
  }
}

TEST(QueueRecord, AFlippedBitAnywhereIsFound) {
  const std::string good = encodeQueueRecord(42, "varendal/s/2/measurement", "{\"n\":1}", 1, false);
  ASSERT_TRUE(decode(good));
  for (std::size_t byte = 0; byte < good.size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string bad = good;
      bad[byte] = char(bad[byte] ^ (1 << bit));
      const auto header = decodeQueueRecordHeader(bad.data());
      // A flip in the header can make it unreadable or change the body length. Such a record is
      // already found out by its header or its size, so decode() is not asked.
      if (!header || header->bodyLength + kQueueRecordHeader != bad.size()) continue;
      EXPECT_FALSE(decode(bad)) << "byte " << byte << " bit " << bit;
    }
  }
}

TEST(QueueRecord, WhatCannotBeARecordIsNamed) {
  EXPECT_STREQ(queueRecordRefusal("a", "", 3), "a quality of service other than 0, 1 or 2");
  EXPECT_STREQ(queueRecordRefusal("", "x", 1), "an empty topic");
  EXPECT_STREQ(queueRecordRefusal(std::string(70000, 'a'), "", 1),
               "a topic longer than 65535 bytes");
  // The payload alone fills the largest body, and the body also has to hold qos, retain flag,
  // topic length and topic, so this is too long.
  EXPECT_STREQ(queueRecordRefusal("a", std::string(kQueueRecordMaxBody, 'x'), 1),
               "a message past 1 MiB");
  // Null means that the message can be stored; an empty payload is no obstacle.
  EXPECT_EQ(queueRecordRefusal("a", "", 0), nullptr);
}

}  // namespace
}  // namespace varendal
