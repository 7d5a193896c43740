/*
 * Turns the raw bytes of a registry export into UTF-16 text, and text back into bytes.
 * decode_reg_bytes picks the encoding from the first two or three bytes and hands the rest to
 * utf16le_text or decode_utf8_strictly. The UTF-8 path gives up on the whole input at the first
 * bad sequence, while the UTF-16 path copies code units without checking that surrogates are
 * paired.
 */
#include "policy/reg_text.hpp"

#include <algorithm>
#include <initializer_list>

namespace ambrel::policy {
namespace {

void append_code_point(std::u16string& text, char32_t code_point) {
  if (code_point < 0x10000) {
    text += static_cast<char16_t>(code_point);
    return;
  }
  // Past U+FFFF, the 20 bits left by the subtraction are split ten and ten over a surrogate pair:
  // U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
  code_point -= 0x10000;
  text += static_cast<char16_t>(0xD800 + (code_point >> 10));
  text += static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
}

// The length of the UTF-8 sequence that `lead` starts and the bits it carries; 0 when
// `lead` cannot start one.
int sequence_length(std::uint8_t lead, char32_t& bits) {
  if (lead < 0x80) return bits = lead, 1;
  if ((lead & 0xE0) == 0xC0) return bits = lead & 0x1F, 2;
  if ((lead & 0xF0) == 0xE0) return bits = lead & 0x0F, 3;
  if ((lead & 0xF8) == 0xF0) return bits = lead & 0x07, 4;
  return 0;
}

// Refuses overlong forms: 0xC0 0xAF decodes to 0x2F, below the 0x80 that two bytes must reach.
// `length` indexes the table, so it must be 1 to 4.
bool shortest_form(char32_t code_point, int length) {
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  return code_point >= kSmallest[length];
}

}  // namespace

std::optional<std::u16string> decode_utf8_strictly(std::span<const std::uint8_t> bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t code_point = 0;
    const int length = sequence_length(bytes[i], code_point);
    // Checked before the loop below, which reads the continuation bytes without a bounds test of
    // its own.
    if (length == 0 || i + static_cast<std::size_t>(length) > bytes.size()) return std::nullopt;
    for (int k = 1; k < length; ++k) {
      const std::uint8_t next = bytes[i + static_cast<std::size_t>(k)];
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    // A four-byte lead leaves room for values up to 0x1FFFFF, so the upper limit needs its own
    // test.
    if (!shortest_form(code_point, length) || surrogate || code_point > 0x10FFFF) {
      return std::nullopt;
    }
    append_code_point(text, code_point);
    i += static_cast<std::size_t>(length);
  }
  return text;
}

std::u16string utf16le_text(std::span<const std::uint8_t> bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  }
  return text;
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

std::optional<std::u16string> decode_reg_bytes(std::span<const std::uint8_t> bytes,
                                               std::string& error) {
  const auto starts_with = [&](std::initializer_list<std::uint8_t> mark) {
    return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
  };
  if (starts_with({0xFE, 0xFF})) {
    error = "The registry file is UTF-16 big-endian, which is not supported.";
    return std::nullopt;
  }
  // Without a mark, a first character with a zero high byte means UTF-16LE text.
  const bool unmarked_utf16 = bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0;
  if (starts_with({0xFF, 0xFE}) || unmarked_utf16) {
    const auto units = starts_with({0xFF, 0xFE}) ? bytes.subspan(2) : bytes;
    // Tested here because utf16le_text would drop the odd byte silently.
    if (units.size() % 2 != 0) {
      error = "The registry file ends in the middle of a UTF-16 character.";
      return std::nullopt;
    }
    return utf16le_text(units);
  }
  // Empty input also ends up here and decodes to an empty text, not an error.
  const auto utf8 = starts_with({0xEF, 0xBB, 0xBF}) ? bytes.subspan(3) : bytes;
  auto text = decode_utf8_strictly(utf8);
  if (!text) error = "The registry file is neither UTF-16LE nor valid UTF-8 text.";
  return text;
}

}  // namespace ambrel::policy
