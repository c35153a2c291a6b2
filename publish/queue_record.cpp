#include "queue_record.h"

#include <QByteArrayView>
#include <QtGlobal>

namespace varendal {

namespace {

quint16 checksum(std::string_view body) {
  return qChecksum(QByteArrayView(body.data(), qsizetype(body.size())));
}

void putLittle(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

std::uint64_t getLittle(const char* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t(std::uint8_t(in[i])) << (8 * i);
  return value;
}

}  // namespace

std::string encodeQueueRecord(std::string_view topic, std::string_view payload, int qos,
                              bool retain) {
  std::string body;
  body.reserve(4 + topic.size() + payload.size());
  body += char(qos);
  body += char(retain ? 1 : 0);
  putLittle(body, topic.size(), 2);
  body += topic;
  body += payload;
  std::string record;
  record.reserve(kQueueRecordHeader + body.size());
  putLittle(record, body.size(), 4);
  putLittle(record, checksum(body), 2);
  record += body;
  return record;
}

std::optional<std::uint32_t> queueRecordBodyLength(const char* header) {
  const auto length = std::uint32_t(getLittle(header, 4));
  if (length < 4 || length > kQueueRecordMaxBody) return std::nullopt;
  return length;
}

std::optional<QueuedMessage> decodeQueueRecord(const char* header, std::string_view body) {
  if (body.size() < 4 || getLittle(header + 4, 2) != checksum(body)) return std::nullopt;
  const std::size_t topicLength = getLittle(body.data() + 2, 2);
  if (4 + topicLength > body.size()) return std::nullopt;
  QueuedMessage message;
  message.qos = std::uint8_t(body[0]);
  message.retain = body[1] != 0;
  message.topic = std::string(body.substr(4, topicLength));
  message.payload = std::string(body.substr(4 + topicLength));
  return message;
}

}  // namespace varendal
