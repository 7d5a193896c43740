/*
 * Checks ASCII case folding, hex digit values and 32-bit byte order, largely with characters just
 * outside the accepted ranges, where a wrong bound would show. The first two tests loop over
 * tables with non-fatal expectations, so one failing entry does not hide the rest. The last
 * settles fixed values at compile time and round-trips others at run time.
 */
#include "text/ascii.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "text/byte_order.hpp"

namespace ambrel::text {
namespace {

TEST(Ascii, ComparesIgnoringTheCaseOfAsciiLettersOnly) {
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"Content-Security-Policy", "content-security-POLICY", true},
      {"HTML", "html", true},
      {"html", "htm", false},
      {"@[`{", "@[`{", true},
      {"@", "`", false},                // one apart from 'A' and 'a': not letters
      {"[", "{", false},                // likewise around 'Z' and 'z'
      {"\xC3\x89", "\xC3\xA9", false},  // É and é: outside ASCII nothing folds
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
  EXPECT_EQ(to_lower_ascii("MiXeD-09_\xC3\x89"), "mixed-09_\xC3\x89");
}

TEST(Ascii, HexDigitValuesAndTheirNeighbours) {
  const struct {
    char32_t c;
    int value;
  } cases[] =
      {
          {U'/', -1},      {U'0', 0},  {U'9', 9},       {U':', -1}, {U'@', -1},
          {U'A', 10},      {U'F', 15}, {U'G', -1},      {U'`', -1}, {U'a', 10},
          {U'f', 15},      {U'g', -1}, {U'\uFF10', -1},  // fullwidth 0
          {U'\u0660', -1},                               // Arabic-Indic zero
      };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_digit_value(c.c), c.value) << static_cast<unsigned>(c.c);
  }
  // The table covers char32_t; these calls pass the narrower character types.
  EXPECT_EQ(hex_digit_value('b'), 11);
  EXPECT_EQ(hex_digit_value(static_cast<char>(0xB0)), -1);  // a negative char is no digit
  EXPECT_EQ(hex_digit_value(u'E'), 14);
  EXPECT_EQ(hex_digit_value(char16_t{0x130}), -1);  // 0x130 - 0x100 would be '0'
}

TEST(ByteOrder, DwordBytesBothWays) {
  constexpr std::array<std::uint8_t, 4> bytes{0x78, 0x56, 0x34, 0x12};
  // The lowest address holds the least significant byte here, the most significant in the next
  // line. As static assertions, these also require the functions to work in constant expressions.
  static_assert(read_dword_le(bytes) == 0x12345678);
  static_assert(read_dword_be(bytes) == 0x78563412);
  static_assert(dword_le_bytes(0x12345678) == bytes);
  // With the top bit set, a sign-extension slip in the shifts would show.
  EXPECT_EQ(read_dword_le(dword_le_bytes(0xFFFFFFFF)), 0xFFFFFFFFu);
  EXPECT_EQ(read_dword_le(dword_le_bytes(0x80000001)), 0x80000001u);
}

}  // namespace
}  // namespace ambrel::text
