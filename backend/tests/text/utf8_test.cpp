#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ambrel::text {
namespace {

using namespace std::string_view_literals;

struct StepCase {
  std::string_view bytes;
  char32_t code_point;  // U+FFFD for an ill-formed step
  std::size_t length;
  bool well_formed;
};

// The first and last code point of each sequence length and around the surrogates, then
// each kind of ill-formed sequence with the length of its maximal subpart.
const StepCase step_cases[] = {
    {"\x00"sv, 0x00, 1, true},
    {"\x7F", 0x7F, 1, true},
    {"\xC2\x80", 0x80, 2, true},
    {"\xDF\xBF", 0x7FF, 2, true},
    {"\xE0\xA0\x80", 0x800, 3, true},
    {"\xED\x9F\xBF", 0xD7FF, 3, true},
    {"\xEE\x80\x80", 0xE000, 3, true},
    {"\xEF\xBF\xBF", 0xFFFF, 3, true},
    {"\xF0\x90\x80\x80", 0x10000, 4, true},
    {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
    {"\xE2\x82\xAC tail", 0x20AC, 3, true},  // only the first sequence is taken
    // a continuation byte without a lead
    {"\x80", 0xFFFD, 1, false},
    {"\xBF\x80", 0xFFFD, 1, false},
    // overlong forms
    {"\xC0\x80", 0xFFFD, 1, false},
    {"\xC1\xBF", 0xFFFD, 1, false},
    {"\xE0\x80\x80", 0xFFFD, 1, false},
    {"\xE0\x9F\xBF", 0xFFFD, 1, false},
    {"\xF0\x80\x80\x80", 0xFFFD, 1, false},
    {"\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},
    // surrogates
    {"\xED\xA0\x80", 0xFFFD, 1, false},
    {"\xED\xBF\xBF", 0xFFFD, 1, false},
    // past U+10FFFF, and lead bytes no sequence may start with
    {"\xF4\x90\x80\x80", 0xFFFD, 1, false},
    {"\xF5\x80\x80\x80", 0xFFFD, 1, false},
    {"\xF8\x88\x80\x80\x80", 0xFFFD, 1, false},
    {"\xFE", 0xFFFD, 1, false},
    {"\xFF", 0xFFFD, 1, false},
    // truncated: the maximal subpart is every byte that could still have continued
    {"\xC2", 0xFFFD, 1, false},
    {"\xE2\x82", 0xFFFD, 2, false},
    {"\xF0\x9F\x98", 0xFFFD, 3, false},
    {"\xE2\x82"
     "A",
     0xFFFD, 2, false},
    {"\xF0\x9F"
     "A",
     0xFFFD, 2, false},
    {"\xF4\x8F\xBF"
     "\xC0",
     0xFFFD, 3, false},
};

TEST(Utf8, DecodesOneStepAtTheFront) {
  for (const StepCase& c : step_cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    const Utf8Step step = decode_utf8_step(c.bytes);
    EXPECT_EQ(step.code_point, c.code_point);
    EXPECT_EQ(step.length, c.length);
    EXPECT_EQ(step.well_formed, c.well_formed);
    // A text made of this step alone is valid exactly when the step is well formed.
    EXPECT_EQ(is_valid_utf8(c.bytes.substr(0, c.length)), c.well_formed);
  }
}

TEST(Utf8, ValidationNeedsTheWholeTextWellFormed) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain ASCII, \x01 controls and \x7F"));
  EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("caf\xC3"));               // cut at the end
  EXPECT_FALSE(is_valid_utf8("a\xED\xA0\x80z"));        // a surrogate in the middle
  EXPECT_FALSE(is_valid_utf8("\xF0\x9F\x98\x80\x80"));  // a continuation too many
  EXPECT_FALSE(is_valid_utf8("\xC3\xA9\xC0\xAF"));      // an overlong "/" after a good one
}

TEST(Utf8, StrictDecodingFailsAtTheFirstIllFormedByte) {
  const auto good = decode_utf8_strict("a\xC3\xA9\xF0\x9F\x98\x80");
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(*good, U"a\u00E9\U0001F600");

  const auto bad = decode_utf8_strict("ab\xC3\xA9\xE2\x82");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text, "The text is not valid UTF-8 (at byte 4).");
  EXPECT_FALSE(bad.error().system_code.has_value());
}

// The example of the Unicode standard's "U+FFFD substitution of maximal subparts".
TEST(Utf8, LenientDecodingReplacesEachMaximalSubpartOnce) {
  EXPECT_EQ(decode_utf8_lenient("\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64"),
            U"\x61\uFFFD\uFFFD\uFFFD\x62\uFFFD\x63\uFFFD\uFFFD\x64");
  EXPECT_EQ(decode_utf8_lenient("\xC0\xAF"), U"\uFFFD\uFFFD");
  EXPECT_EQ(decode_utf8_lenient("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(decode_utf8_lenient("\xF0\x9F\x98"), U"\uFFFD");
  EXPECT_EQ(decode_utf8_lenient(""), U"");
}

TEST(Utf8, EncodesEachLengthAndReplacesWhatIsNoCodePoint) {
  const struct {
    char32_t code_point;
    std::string_view bytes;
  } cases[] = {
      {0x00, "\x00"sv},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, c.bytes) << std::hex << static_cast<unsigned>(c.code_point);
  }
}

}  // namespace
}  // namespace ambrel::text
