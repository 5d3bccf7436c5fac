// CRC-16 of protected frames (polynomial 0x8005, preset 0xFFFF, most significant bit first) and
// the reflected form (0xA001, preset 0) that guards the Info tag's extension block.
#pragma once

#include <cstdint>
#include <span>

namespace lame_enc {

std::uint16_t Crc16(std::span<const std::uint8_t> data, std::uint16_t crc = 0xFFFF);
std::uint16_t Crc16Reflected(std::span<const std::uint8_t> data, std::uint16_t crc = 0);

}  // namespace lame_enc
