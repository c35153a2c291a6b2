#pragma once

#include <cstdint>
#include <string_view>

namespace varendal {

// CRC-32C (Castagnoli, reflected, as iSCSI and ext4 use it) of bytes, continuing from crc:
// crc32c("123456789") == 0xE3069283. Guards the disk queue's records.
std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace varendal
