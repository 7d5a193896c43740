#pragma once
// Text encodings of .reg files: the file's bytes to UTF-16 and back.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ambrel::policy {

// The text of a .reg file: UTF-16LE when it starts with that byte-order mark (or plainly
// looks like UTF-16LE without one), else UTF-8 with or without its mark. Absent, with a
// plain English reason in `error`, when the bytes are not valid in that encoding.
[[nodiscard]] std::optional<std::u16string> decode_reg_bytes(std::span<const std::uint8_t> bytes,
                                                             std::string& error);

// Strictly decoded UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
[[nodiscard]] std::optional<std::u16string> decode_utf8_strictly(
    std::span<const std::uint8_t> bytes);

// The UTF-16LE bytes of a text, without any terminator.
[[nodiscard]] std::vector<std::uint8_t> utf16le_bytes(std::u16string_view text);

// The text of whole UTF-16LE code units (an odd last byte is left out).
[[nodiscard]] std::u16string utf16le_text(std::span<const std::uint8_t> bytes);

}  // namespace ambrel::policy
