#pragma once
// Text encodings of .reg files: the file's bytes to UTF-16 and back.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "text/utf16_text.hpp"

namespace ambrel::hive {

// The text of a .reg file: UTF-16LE when it starts with that byte-order mark (or plainly
// looks like UTF-16LE without one), else UTF-8 with or without its mark. Fails, with a plain
// English reason, when the bytes are not valid in that encoding.
[[nodiscard]] Result<std::u16string> decode_reg_bytes(std::span<const std::uint8_t> bytes);

// The bytes of a .reg file we write holding `text`: the UTF-16LE byte-order mark, then the
// text in UTF-16LE, as regedit writes its files.
[[nodiscard]] std::vector<std::uint8_t> encode_reg_text(std::u16string_view text);

// The UTF-16LE conversions of .reg files are the text layer's.
using text::utf16le_bytes;
using text::utf16le_text;

}  // namespace ambrel::hive
