#include "queue_record.h"

#include <cstring>

#include "crc32c.h"

namespace varendal {

namespace {

constexpr std::size_t kTopicLengthMax = 0xFFFF;

// Lowest byte first whatever the machine's own order: 258 in two bytes becomes 02 01.
void putLittle(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

std::uint64_t getLittle(const char* in, int bytes) {
  std::uint64_t value = 0;
  // The cast to uint8_t matters where char is signed: a byte of 0x80 or more would otherwise
  // extend its sign over the higher bytes.
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t(std::uint8_t(in[i])) << (8 * i);
  return value;
}

// Length and index (header bytes 4..16), then the body.
std::uint32_t checkOf(const char* header, std::string_view body) {
  return crc32c(body, crc32c(std::string_view(header + 4, 12)));
}

}  // namespace

const char* queueRecordRefusal(std::string_view topic, std::string_view payload, int qos) {
  if (qos < 0 || qos > 2) return "a quality of service other than 0, 1 or 2";
  if (topic.empty()) return "an empty topic";
  if (topic.size() > kTopicLengthMax) return "a topic longer than 65535 bytes";
  // The 4 stands for qos, retain and the two bytes of topic length, so a topic of 10 bytes leaves
  // 1048576 - 14 = 1048562 for the payload.
  if (4 + topic.size() + payload.size() > kQueueRecordMaxBody) return "a message past 1 MiB";
  return nullptr;
}

std::string encodeQueueRecord(std::uint64_t index, std::string_view topic, std::string_view payload,
                              int qos, bool retain) {
  std::string record;
  encodeQueueRecordInto(record, index, topic, payload, qos, retain);
  return record;
}

void encodeQueueRecordInto(std::string& record, std::uint64_t index, std::string_view topic,
                           std::string_view payload, int qos, bool retain) {
  const std::size_t bodyLength = 4 + topic.size() + payload.size();
  record.clear();
  record.reserve(kQueueRecordHeader + bodyLength);
  record += kQueueRecordMark;
  putLittle(record, bodyLength, 4);
  putLittle(record, index, 8);
  putLittle(record, 0, 4);  // the check, once the body is there
  record += char(qos);
  record += char(retain ? 1 : 0);
  putLittle(record, topic.size(), 2);
  record += topic;
  record += payload;
  const std::uint32_t check =
      checkOf(record.data(), std::string_view(record).substr(kQueueRecordHeader));
  for (int i = 0; i < 4; ++i) record[16 + std::size_t(i)] = char((check >> (8 * i)) & 0xFF);
}

// Needs 20 readable bytes at header. The length is bounded before anyone reads a body by it, but
// the check is not verified yet, so index and length may still be damaged.
std::optional<QueueRecordHeader> decodeQueueRecordHeader(const char* header) {
  if (std::memcmp(header, kQueueRecordMark.data(), kQueueRecordMark.size()) != 0) {
    return std::nullopt;
  }
  QueueRecordHeader decoded;
  decoded.bodyLength = std::uint32_t(getLittle(header + 4, 4));
  decoded.index = getLittle(header + 8, 8);
  if (decoded.bodyLength < kQueueRecordBodyMin || decoded.bodyLength > kQueueRecordMaxBody) {
    return std::nullopt;
  }
  return decoded;
}

std::optional<QueuedMessage> decodeQueueRecord(const char* header, std::string_view body) {
  const auto decoded = decodeQueueRecordHeader(header);
  if (!decoded || body.size() != decoded->bodyLength) return std::nullopt;
  if (getLittle(header + 16, 4) != checkOf(header, body)) return std::nullopt;
  const auto qos = std::uint8_t(body[0]);
  const auto retain = std::uint8_t(body[1]);
  const std::size_t topicLength = getLittle(body.data() + 2, 2);
  // Keeps the substr() calls below inside the body: with a body of 10 bytes the topic can have 1
  // to 6, and at 6 the payload is empty.
  if (qos > 2 || retain > 1 || topicLength == 0 || 4 + topicLength > body.size()) {
    return std::nullopt;
  }
  QueuedMessage message;
  message.index = decoded->index;
  message.qos = qos;
  message.retain = retain != 0;
  message.topic = std::string(body.substr(4, topicLength));
  message.payload = std::string(body.substr(4 + topicLength));
  return message;
}

}  // namespace varendal
