#pragma once
// UTF-16 and its little-endian bytes: the registry's texts and the program's UTF-8 texts.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace ambrel::text {

// The UTF-16 form of a UTF-8 text. Each maximal subpart of an ill-formed sequence becomes
// one U+FFFD, so the result is always well formed.
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view text);

// The UTF-16 form of a UTF-8 text that must be well formed throughout.
[[nodiscard]] Result<std::u16string> utf8_to_utf16_strict(std::string_view text);

// The UTF-8 form of UTF-16 text; each unpaired surrogate becomes U+FFFD. NULs are kept.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view text);

// The UTF-16LE bytes of a text, without any terminator.
[[nodiscard]] std::vector<std::uint8_t> utf16le_bytes(std::u16string_view text);

// The text of whole UTF-16LE code units (an odd last byte is left out).
[[nodiscard]] std::u16string utf16le_text(std::span<const std::uint8_t> bytes);

// The UTF-8 form of UTF-16LE bytes. An odd last byte is ignored; each unpaired surrogate
// becomes U+FFFD. NUL characters are kept.
[[nodiscard]] std::string utf16le_bytes_to_utf8(std::span<const std::uint8_t> bytes);

}  // namespace ambrel::text
