/*
 * Converts between UTF-8, UTF-16 code units and little-endian bytes. UTF-8 input goes through the
 * decoder of utf8.hpp one code point at a time and append_utf16 writes the units, while the way
 * back joins surrogate pairs and hands code points to append_utf8. The byte functions build their
 * bytes with shifts, so they work the same on any machine.
 */
#include "text/utf16_text.hpp"

#include "text/utf8.hpp"

namespace ambrel::text {
namespace {

bool is_high_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void append_utf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out.push_back(static_cast<char16_t>(code_point));
    return;
  }
  // The 20 bits left after the subtraction are split ten and ten: U+1F600 leaves 0xF600, which
  // gives the pair D83D DE00.
  code_point -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: a sequence of one to three bytes yields one unit, and one of four bytes
  // yields two.
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Step step = decode_utf8_step(text);
    append_utf16(out, step.code_point);
    text.remove_prefix(step.length);
  }
  return out;
}

Result<std::u16string> utf8_to_utf16_strict(std::string_view text) {
  return decode_utf8_strict(text).map([](const std::u32string& code_points) {
    std::u16string out;
    out.reserve(code_points.size());
    for (const char32_t code_point : code_points) append_utf16(out, code_point);
    return out;
  });
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      // Advancing i here consumes the low half, so the loop does not meet it again as a lone
      // surrogate.
      const char16_t low = text[++i];
      append_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
    } else {
      // A lone surrogate is no code point; append_utf8 writes U+FFFD for it.
      append_utf8(out, unit);
    }
  }
  return out;
}

std::vector<std::uint8_t> utf16le_bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

std::u16string utf16le_text(std::span<const std::uint8_t> bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  // Testing i + 1 against the size, not i against size - 1, keeps an empty span from wrapping
  // around.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return text;
}

std::string utf16le_bytes_to_utf8(std::span<const std::uint8_t> bytes) {
  return utf16_to_utf8(utf16le_text(bytes));
}

}  // namespace ambrel::text
