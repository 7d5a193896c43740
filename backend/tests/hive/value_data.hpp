#pragma once
// Value data the simulated hive's tests store: texts as the registry keeps them, and
// patterned bytes whose every position is told apart.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hive/reg_encoding.hpp"

namespace ambrel::hive::testing {

using Bytes = std::vector<std::uint8_t>;

// A text as REG_SZ data: UTF-16LE with its terminating NUL.
inline Bytes text_data(std::u16string_view text) {
  auto bytes = utf16le_bytes(text);
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// `count` bytes in a simple pattern, so that a dropped or shifted byte shows.
inline Bytes counting_bytes(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  return bytes;
}

}  // namespace ambrel::hive::testing
