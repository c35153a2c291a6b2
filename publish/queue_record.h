#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varendal {

// One message as the disk queue keeps it.
struct QueuedMessage {
  std::uint64_t index = 0;  // its place in the queue, counted from the queue's first message
  std::string topic;
  std::string payload;
  int qos = 1;
  bool retain = false;
  // Above 0: no message but a stand-in for this many from index on that the queue lost to
  // damage; they are counted as dropped and are taken off like sent ones.
  std::uint64_t lost = 0;
};

// A record in a segment file. Header, 20 bytes: the mark "\xF5vq" and the format's number
// (kQueueFormat), the body's length (4 bytes little-endian), the message's index (8), and the
// CRC-32C of length, index and body (4). Body: qos, retain, the topic's length (2), topic,
// payload. The mark lets a reader find the next whole record after a damaged one; the index
// tells how many were lost in between.
inline constexpr std::uint8_t kQueueFormat = 2;
inline constexpr std::string_view kQueueRecordMark = "\xF5vq\x02";
inline constexpr std::size_t kQueueRecordHeader = 20;
inline constexpr std::size_t kQueueRecordBodyMin = 5;  // a topic of one byte, no payload
// Far above any message of a station, and small enough that a damaged length costs little.
inline constexpr std::uint32_t kQueueRecordMaxBody = 1u << 20;

std::string encodeQueueRecord(std::uint64_t index, std::string_view topic, std::string_view payload,
                              int qos, bool retain);
// The same into a string kept by the caller, so that a record each message needs no new one.
void encodeQueueRecordInto(std::string& record, std::uint64_t index, std::string_view topic,
                           std::string_view payload, int qos, bool retain);

// Why a message cannot be kept in a record (a qos other than 0, 1 or 2, an empty topic or
// one past 65535 bytes, a body past kQueueRecordMaxBody); nullptr when it can.
const char* queueRecordRefusal(std::string_view topic, std::string_view payload, int qos);

struct QueueRecordHeader {
  std::uint32_t bodyLength = 0;
  std::uint64_t index = 0;
};

// The header at header[0..kQueueRecordHeader): nullopt without the mark or with a length no
// record has.
std::optional<QueueRecordHeader> decodeQueueRecordHeader(const char* header);

// The message in a record whose header and body were read; nullopt when the check fails or a
// field holds what no record holds.
std::optional<QueuedMessage> decodeQueueRecord(const char* header, std::string_view body);

}  // namespace varendal
