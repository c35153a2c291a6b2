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
};

// A record in a segment file: a 6-byte header (body length, 4 bytes little-endian; CRC-16 of
// the body, 2 bytes) and the body (qos, retain, topic length in 2 bytes, topic, payload).
inline constexpr std::size_t kQueueRecordHeader = 6;
// Anything longer is taken for a damaged header.
inline constexpr std::uint32_t kQueueRecordMaxBody = 16u << 20;

std::string encodeQueueRecord(std::string_view topic, std::string_view payload, int qos,
                              bool retain);

// The body length a header announces; nullopt when it cannot be a record's.
std::optional<std::uint32_t> queueRecordBodyLength(const char* header);

// The message in a record whose header and body were read; nullopt when the check fails.
std::optional<QueuedMessage> decodeQueueRecord(const char* header, std::string_view body);

}  // namespace varendal
