#include "text/escape.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ambrel::text {
namespace {

using namespace std::string_literals;

TEST(EscapeForDisplay, EscapesWhatCouldDriveATerminalOrMisleadAReader) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      // Kept as they are.
      {"plain text, Umlaut \xC3\xBC and \xE2\x82\xAC",
       "plain text, Umlaut \xC3\xBC and \xE2\x82\xAC"},
      {"no\xC2\xA0"
       "break",
       "no\xC2\xA0"
       "break"},                         // U+00A0, just past the C1 controls
      {"\xD8\x9B", "\xD8\x9B"},          // U+061B, beside U+061C
      {"\xE2\x80\xAF", "\xE2\x80\xAF"},  // U+202F, beside U+202E
      {"\xE2\x81\xA5\xE2\x81\xAA", "\xE2\x81\xA5\xE2\x81\xAA"},  // U+2065, U+206A
      // C0 controls and DEL.
      {"\x1B[31mred", "\\x1B[31mred"},
      {"a\nb\rc\td", "a\\x0Ab\\x0Dc\\x09d"},
      {"nul\0x"s, "nul\\x00x"},
      {"del\x7F", "del\\x7F"},
      // C1 controls, written as well-formed UTF-8.
      {"csi \xC2\x9B"
       "2J",
       "csi \\u{9B}2J"},
      {"\xC2\x85x", "\\u{85}x"},
      // Invisible marks that reorder or hide text.
      {"https://corvane.com/\xE2\x80\xAE"
       "gpj.exe",
       "https://corvane.com/\\u{202E}gpj.exe"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u{202A}\\u{202B}\\u{202C}\\u{202D}"},
      {"\xE2\x81\xA6x\xE2\x81\xA7x\xE2\x81\xA8x\xE2\x81\xA9",
       "\\u{2066}x\\u{2067}x\\u{2068}x\\u{2069}"},
      {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u{200E}\\u{200F}\\u{61C}"},
      {"\xEF\xBB\xBF"
       "bom",
       "\\u{FEFF}bom"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", "line\\u{2028}para\\u{2029}"},
      // Bytes that are not UTF-8, one escape each; well-formed text around them is kept.
      {"lone \x9B byte", "lone \\x9B byte"},
      {"cut \xE2\x82", "cut \\xE2\\x82"},
      {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
      {"bad\xFF", "bad\\xFF"},
      {"caf\xC3\xA9\xFF\xC3\xA9", "caf\xC3\xA9\\xFF\xC3\xA9"},
      {"\xE2(", "\\xE2("},
      // The escape character and the quote.
      {"say \"hi\" \\", "say \\\"hi\\\" \\\\"},
      {"C:\\new", "C:\\\\new"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_for_display(c.text), c.shown) << c.shown;
}

// Each pair holds a text and another text that looks like its escaped form: they must never
// be shown alike.
TEST(EscapeForDisplay, TwoTextsNeverLookAlike) {
  const struct {
    std::string a, b;
  } pairs[] = {
      {"\n", "\\n"},           {"\n", "\\x0A"}, {"\xE2\x80\xAE", "\\u{202E}"},
      {"\xC2\x85", "\x85"},  // the C1 control and the lone byte
      {"\xC2\x85", "\\u{85}"}, {"\"", "\\\""},  {"\\", "\\\\"},
      {"\xFF", "\\xFF"},
  };
  for (const auto& p : pairs) {
    EXPECT_NE(escape_for_display(p.a), escape_for_display(p.b))
        << escape_for_display(p.a) << " and " << escape_for_display(p.b);
  }
}

TEST(EscapeForDisplay, StopsAtTheLimitAndMarksTheCut) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string shown;
  } cases[] = {
      {"abcdefgh", 4, "abcd..."},
      {"abcd", 4, "abcd"},                                 // nothing left out, nothing marked
      {"\n\n\n", 5, "\\x0A\\x0A..."},                      // an escape is never split
      {"\xE2\x82\xAC\xE2\x82\xAC", 2, "\xE2\x82\xAC..."},  // nor a character
      {"abc", 0, "..."},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_for_display(c.text, c.limit), c.shown) << c.shown;
}

}  // namespace
}  // namespace ambrel::text
