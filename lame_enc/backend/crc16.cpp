/*
 * Both checksums take a byte at a time through 256-entry tables built at compile time. Passing a
 * result back in as `crc` continues it over split data, and empty data returns `crc` unchanged.
 */
#include "crc16.h"

#include <array>

namespace lame_enc {
namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned crc = b << 8;
        // Bits shifted above bit 15 pile up harmlessly until the cast drops them: b = 1 reaches
        // 0x8000 after seven shifts, then 0x18005, stored as 0x8005.
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1;
        t[b] = static_cast<std::uint16_t>(crc);
    }
    return t;
}

constexpr std::array<std::uint16_t, 256> MakeReflectedTable() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned crc = b;
        // 0xA001 is 0x8005 with its bits reversed, so here the low bit is tested and shifted out.
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        t[b] = static_cast<std::uint16_t>(crc);
    }
    return t;
}

constexpr auto kTable = MakeTable();
constexpr auto kReflected = MakeReflectedTable();

}  // namespace

std::uint16_t Crc16(std::span<const std::uint8_t> data, std::uint16_t crc) {
    for (std::uint8_t byte : data)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ byte) & 0xFF]);
    return crc;
}

std::uint16_t Crc16Reflected(std::span<const std::uint8_t> data, std::uint16_t crc) {
    for (std::uint8_t byte : data) crc = static_cast<std::uint16_t>((crc >> 8) ^ kReflected[(crc ^ byte) & 0xFF]);
    return crc;
}

}  // namespace lame_enc
