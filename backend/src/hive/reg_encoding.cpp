/*
 * Turns the bytes of a registry export into UTF-16 text, and such text back into bytes. A
 * byte-order mark decides the encoding when there is one; otherwise a nonzero first byte followed
 * by a zero one means UTF-16LE, and anything else must pass as strict UTF-8. Marks are dropped on
 * reading, and writing puts the UTF-16LE one in front.
 */
#include "hive/reg_encoding.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "text/utf8.hpp"

namespace ambrel::hive {
namespace {

constexpr char decode_what[] = "decode the registry file";

}  // namespace

Result<std::u16string> decode_reg_bytes(std::span<const std::uint8_t> bytes) {
  const auto starts_with = [&](std::initializer_list<std::uint8_t> mark) {
    return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
  };
  if (starts_with({0xFE, 0xFF})) {
    return fail(decode_what, "The registry file is UTF-16 big-endian, which is not supported.");
  }
  // Without a mark, a first character with a zero high byte means UTF-16LE text.
  const bool unmarked_utf16 = bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0;
  if (starts_with({0xFF, 0xFE}) || unmarked_utf16) {
    const auto units = starts_with({0xFF, 0xFE}) ? bytes.subspan(2) : bytes;
    if (units.size() % 2 != 0) {
      return fail(decode_what, "The registry file ends in the middle of a UTF-16 character.");
    }
    return utf16le_text(units);
  }
  // A mark left in place would become the text's first character, and the parser's exact
  // comparison of the header line would fail.
  const auto utf8 = starts_with({0xEF, 0xBB, 0xBF}) ? bytes.subspan(3) : bytes;
  auto decoded = text::utf8_to_utf16_strict(text::as_text(utf8));
  if (!decoded) {
    return fail(decode_what, "The registry file is neither UTF-16LE nor valid UTF-8 text.");
  }
  return std::move(*decoded);
}

std::vector<std::uint8_t> encode_reg_text(std::u16string_view text) {
  std::vector<std::uint8_t> bytes{0xFF, 0xFE};
  const auto units = utf16le_bytes(text);
  bytes.insert(bytes.end(), units.begin(), units.end());
  return bytes;
}

}  // namespace ambrel::hive
