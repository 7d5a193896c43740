#pragma once
// Conversions between the program's UTF-8 texts and the registry's UTF-16 texts.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ambrel::text {

// The UTF-16 form of a UTF-8 text. Bytes that are not valid UTF-8 become U+FFFD each, so
// the result is always well formed.
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view text);

// The UTF-8 form of UTF-16LE bytes. An odd last byte is ignored; each unpaired surrogate
// becomes U+FFFD. NUL characters are kept.
[[nodiscard]] std::string utf16le_bytes_to_utf8(std::span<const std::uint8_t> bytes);

}  // namespace ambrel::text
