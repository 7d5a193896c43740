// Feeds arbitrary bytes to the UTF-8 decoders and stops on any broken promise: strict
// decoding accepts exactly what validation accepts; lenient decoding never fails, takes every
// byte, and equals strict decoding on valid text; valid text survives UTF-8 -> UTF-16LE ->
// UTF-8 unchanged; and whatever the lenient conversions produce is valid.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "text/ascii.hpp"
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
  return 0;
}
