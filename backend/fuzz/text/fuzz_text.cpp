// Feeds arbitrary bytes to the UTF-8 decoders and stops on any broken promise: strict
// decoding accepts exactly what validation accepts; lenient decoding never fails, takes every
// byte, and equals strict decoding on valid text; valid text survives UTF-8 -> UTF-16LE ->
// UTF-8 unchanged; whatever the lenient conversions produce is valid; and the escaper of
// outside text leaves no control or direction mark, always reads back as the text it was
// given (so no two texts are shown alike), and cuts only where it says so.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/ascii.hpp"
#include "text/escape.hpp"
#include "text/utf16_text.hpp"
#include "text/utf8.hpp"

namespace {

using namespace ambrel::text;

void require(bool condition) {
  if (!condition) std::abort();
}

std::string encode(const std::u32string& code_points) {
  std::string out;
  for (const char32_t code_point : code_points) append_utf8(out, code_point);
  return out;
}

void check_steps(std::string_view text) {
  std::size_t ill_formed = 0;
  std::size_t taken = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const Utf8Step step = decode_utf8_step(rest);
    require(step.length >= 1 && step.length <= 4 && step.length <= rest.size());
    require(step.well_formed || step.code_point == replacement_character);
    if (step.well_formed) {
      // A well-formed step is the shortest form of its code point.
      std::string again;
      append_utf8(again, step.code_point);
      require(again == rest.substr(0, step.length));
    } else {
      ++ill_formed;
    }
    taken += step.length;
    rest.remove_prefix(step.length);
  }
  require(taken == text.size());
  require((ill_formed == 0) == is_valid_utf8(text));
}

// Undoes escape_for_display: \\, \", \xNN (one byte) and \u{N} (one code point, as UTF-8).
// nullopt for anything the escaper never writes.
std::optional<std::string> unescape(std::string_view shown) {
  std::string text;
  while (!shown.empty()) {
    const char c = shown.front();
    shown.remove_prefix(1);
    if (c == '"') return std::nullopt;  // the escaped text may stand between quotes
    if (c != '\\') {
      text += c;
      continue;
    }
    if (shown.empty()) return std::nullopt;
    const char kind = shown.front();
    shown.remove_prefix(1);
    if (kind == '\\' || kind == '"') {
      text += kind;
    } else if (kind == 'x' && shown.size() >= 2 && hex_digit_value(shown[0]) >= 0 &&
               hex_digit_value(shown[1]) >= 0) {
      text += static_cast<char>(hex_digit_value(shown[0]) * 16 + hex_digit_value(shown[1]));
      shown.remove_prefix(2);
    } else if (kind == 'u' && !shown.empty() && shown.front() == '{') {
      const std::size_t close = shown.find('}');
      if (close == std::string_view::npos || close < 2 || close > 7) return std::nullopt;
      char32_t code_point = 0;
      for (const char digit : shown.substr(1, close - 1)) {
        if (hex_digit_value(digit) < 0) return std::nullopt;
        code_point = code_point * 16 + static_cast<char32_t>(hex_digit_value(digit));
      }
      append_utf8(text, code_point);
      shown.remove_prefix(close + 1);
    } else {
      return std::nullopt;
    }
  }
  return text;
}

bool hides_or_reorders(char32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

void check_escape(std::string_view text) {
  const std::string shown = escape_for_display(text);
  require(is_valid_utf8(shown));
  for (const char32_t cp : decode_utf8_lenient(shown)) {
    require(cp >= 0x20 && cp != 0x7F && !hides_or_reorders(cp));
  }
  require(unescape(shown) == std::optional<std::string>(text));

  // A limit taken from the text itself: the cut result is the start of the whole one, never
  // more than one escape past the limit, and "..." marks it exactly when it is shorter.
  const std::size_t limit = text.empty() ? 0 : static_cast<unsigned char>(text.front()) % 64;
  const std::string cut = escape_for_display(text, limit);
  if (cut == shown) return;
  require(cut.ends_with("..."));
  const std::string_view start = std::string_view(cut).substr(0, cut.size() - 3);
  require(shown.starts_with(start) && start.size() >= limit && start.size() < limit + 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = is_valid_utf8(text);
  check_steps(text);

  const auto strict = decode_utf8_strict(text);
  require(strict.has_value() == valid);
  const std::u32string lenient = decode_utf8_lenient(text);
  const std::string repaired = encode(lenient);
  require(is_valid_utf8(repaired));
  require(utf8_to_utf16_strict(text).has_value() == valid);

  const std::u16string units = utf8_to_utf16(text);
  const std::string back = utf16le_bytes_to_utf8(utf16le_bytes(units));
  require(back == repaired);  // lenient UTF-16 and lenient code points agree
  if (valid) {
    require(*strict == lenient);
    require(back == text);
    require(*utf8_to_utf16_strict(text) == units);
  }

  // Arbitrary bytes read as UTF-16LE always give valid UTF-8.
  const std::span<const std::uint8_t> bytes(data, size);
  require(is_valid_utf8(utf16le_bytes_to_utf8(bytes)));
  if (size % 2 == 0) require(utf16le_bytes(utf16le_text(bytes)) == std::vector(data, data + size));

  // ASCII folding never changes a length and agrees with itself.
  require(to_lower_ascii(text).size() == text.size());
  require(equal_ignoring_ascii_case(text, to_lower_ascii(text)));

  check_escape(text);
  return 0;
}
