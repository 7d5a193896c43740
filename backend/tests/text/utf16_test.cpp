/*
 * Converts between UTF-8, UTF-16 units and little-endian bytes, in both directions. Lenient
 * conversions put U+FFFD in place of ill-formed input, whereas the strict one returns no value.
 * Inputs with an embedded zero are built with an explicit length, or they would end at it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/utf16_text.hpp"

namespace ambrel::text {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Utf16, FromUtf8KeepsValidTextAndReplacesEachMaximalSubpart) {
  EXPECT_EQ(utf8_to_utf16("Software\\Policies"), u"Software\\Policies");
  EXPECT_EQ(utf8_to_utf16("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"\u00E9\u20AC\U0001F600");
  // E2 82 begins a three-byte sequence that z cuts short, so both bytes share one U+FFFD; FF gets
  // its own.
  EXPECT_EQ(utf8_to_utf16("a\xE2\x82z\xFF"), u"a\uFFFDz\uFFFD");
  EXPECT_EQ(utf8_to_utf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Utf16, StrictFromUtf8RefusesIllFormedText) {
  EXPECT_EQ(utf8_to_utf16_strict("\xF4\x8F\xBF\xBF").value(), u"\U0010FFFF");
  // ED B0 80 would encode U+DC00, a surrogate, which UTF-8 forbids.
  EXPECT_FALSE(utf8_to_utf16_strict("ok\xED\xB0\x80").has_value());
}

TEST(Utf16, ToUtf8PairsSurrogatesAndReplacesLoneOnes) {
  const struct {
    std::u16string units;
    std::string utf8;
  } cases[] = {
      {u"plain", "plain"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string{char16_t{0xD83D}}, "\xEF\xBF\xBD"},         // high alone at the end
      {std::u16string{char16_t{0xDE00}, u'x'}, "\xEF\xBF\xBDx"},  // low alone
      {std::u16string{char16_t{0xDE00}, char16_t{0xD83D}}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_to_utf8(c.units), c.utf8);
}

TEST(Utf16, LittleEndianBytesRoundTripAndDropAnOddLastByte) {
  const std::u16string text = u"A\u00E9\U0001F600";
  const Bytes bytes = utf16le_bytes(text);
  // U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00, each stored low byte first.
  EXPECT_EQ(bytes, (Bytes{0x41, 0x00, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
  EXPECT_EQ(utf16le_text(bytes), text);
  EXPECT_EQ(utf16le_bytes_to_utf8(bytes), "A\xC3\xA9\xF0\x9F\x98\x80");

  const Bytes odd{0x41, 0x00, 0x42};
  EXPECT_EQ(utf16le_text(odd), u"A");
  EXPECT_EQ(utf16le_bytes_to_utf8(odd), "A");
  EXPECT_EQ(utf16le_text(Bytes{}), u"");
}

}  // namespace
}  // namespace ambrel::text
