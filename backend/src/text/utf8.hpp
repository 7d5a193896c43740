#pragma once
// UTF-8: decoding one sequence at a time, validation, strict and lenient decoding, encoding.
// Well-formed means the shortest form of a code point up to U+10FFFF that is not a
// surrogate; anything else is ill-formed, and a lenient decoder replaces each maximal
// subpart of an ill-formed sequence with one U+FFFD, as browsers and the Unicode standard do.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace ambrel::text {

inline constexpr char32_t replacement_character = U'\uFFFD';

// The first code point of a non-empty text, or the maximal subpart that stands for no code
// point: the longest prefix that could still begin a well-formed sequence (at least one byte).
struct Utf8Step {
  char32_t code_point;  // replacement_character when the step is ill-formed
  std::size_t length;   // bytes taken, 1 to 4
  bool well_formed;
};

// Decodes the sequence at the front of `text`, which must not be empty.
[[nodiscard]] Utf8Step decode_utf8_step(std::string_view text);

// True when all of `text` is well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// The code points of `text`; fails at the first ill-formed sequence.
[[nodiscard]] Result<std::u32string> decode_utf8_strict(std::string_view text);

// The code points of `text`, each maximal subpart of an ill-formed sequence becoming U+FFFD.
[[nodiscard]] std::u32string decode_utf8_lenient(std::string_view text);

// Appends the UTF-8 form of `code_point`; a surrogate or a value past U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// The bytes of `bytes` as a text (no copy).
[[nodiscard]] inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace ambrel::text
