/*
 * Builds 32-bit numbers from four bytes and splits them again by shifting, so the results do not
 * depend on the machine's own byte order; dword_le_bytes undoes read_dword_le.
 */
#pragma once
// 32-bit numbers (REG_DWORD and REG_DWORD_BIG_ENDIAN data) and their four bytes.

#include <array>
#include <cstdint>
#include <span>

namespace ambrel::text {

[[nodiscard]] constexpr std::uint32_t read_dword_le(std::span<const std::uint8_t, 4> bytes) {
  // Widening comes before the shift, because a bare byte would promote to signed int; 01 00 00 00
  // gives 1.
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

[[nodiscard]] constexpr std::uint32_t read_dword_be(std::span<const std::uint8_t, 4> bytes) {
  return std::uint32_t{bytes[3]} | std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[0]} << 24;
}

[[nodiscard]] constexpr std::array<std::uint8_t, 4> dword_le_bytes(std::uint32_t number) {
  return {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
          static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
}

}  // namespace ambrel::text
