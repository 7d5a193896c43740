#pragma once
// ASCII-only case folding and hex digits: the parts of web addresses, policy texts and .reg
// files that are defined on ASCII alone. Bytes and units outside ASCII are left as they are.

#include <algorithm>
#include <string>
#include <string_view>

namespace ambrel::text {

[[nodiscard]] constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with A-Z lowered.
[[nodiscard]] inline std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// True when `a` and `b` are equal once A-Z are lowered in both.
[[nodiscard]] constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// The value of the hexadecimal digit 0-9, a-f or A-F, or -1 when `c` is none.
[[nodiscard]] constexpr int hex_digit_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  return -1;
}
[[nodiscard]] constexpr int hex_digit_value(char c) {
  return hex_digit_value(char32_t{static_cast<unsigned char>(c)});
}
[[nodiscard]] constexpr int hex_digit_value(char16_t c) {
  return hex_digit_value(char32_t{c});
}

}  // namespace ambrel::text
