// The .reg file: what we write, what we read, and that every value survives the trip.
#include "hive/reg_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hive/reg_encoding.hpp"
#include "text/utf16_text.hpp"
#include "value_data.hpp"

namespace ambrel::hive {
namespace {

using testing::Bytes;
using testing::counting_bytes;
using testing::text_data;

// Takes the characters as the file's bytes and adds no mark, so a test that wants one puts it in
// the text, and broken UTF-8 passes through untouched.
Bytes utf8_file(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// The mark FF FE goes ahead of the little-endian units. A test that needs a file without it cuts
// off those first two bytes.
Bytes utf16_file(std::u16string_view text) {
  Bytes bytes{0xFF, 0xFE};
  const auto units = utf16le_bytes(text);
  bytes.insert(bytes.end(), units.begin(), units.end());
  return bytes;
}

// A hive with a value of every kind and every awkward shape the file must carry.
HiveTree awkward_hive() {
  HiveTree hive;
  // A value of HKEY_CURRENT_USER itself, so the file needs a section for the root and not just for
  // the keys below it.
  hive.root().set_value(u"AtRoot", ValueType::dword, {1, 2, 3, 4});
  auto& key = hive.create_key({u"Software", u"Ambrel Test", u"Kinds"});
  key.set_value(u"", ValueType::sz, text_data(u"default value"));
  key.set_value(u"dword", ValueType::dword, {0x78, 0x56, 0x34, 0x12});
  // Eight bytes under a type that normally has four: the dword: form has no room for them, so the
  // value has to travel as hex with its type number.
  key.set_value(u"dword8", ValueType::dword, {1, 0, 0, 0, 0, 0, 0, 0});
  key.set_value(u"dword_empty", ValueType::dword, {});
  key.set_value(u"sz", ValueType::sz, text_data(u"false"));
  key.set_value(u"sz_empty_text", ValueType::sz, text_data(u""));
  // No data at all is not the same as an empty text, which still has its two-byte NUL. Both are
  // here so that neither can turn into the other on the way.
  key.set_value(u"sz_no_bytes", ValueType::sz, {});
  key.set_value(u"sz_no_nul", ValueType::sz, {u'1', 0});
  // Quoted text is read back with exactly one closing NUL. Written in quotes, this value would
  // lose a NUL, and the one above would gain one.
  key.set_value(u"sz_two_nuls", ValueType::sz, {u'a', 0, 0, 0, 0, 0});
  key.set_value(u"sz_inner_nul", ValueType::sz, {u'a', 0, 0, 0, u'b', 0, 0, 0});
  // Three bytes are one and a half UTF-16 units, so this data cannot be shown as text without
  // losing or inventing a byte.
  key.set_value(u"sz_odd", ValueType::sz, {u'a', 0, u'b'});
  key.set_value(u"sz_escapes", ValueType::sz, text_data(u"C:\\path \"quoted\" ; = [x]"));
  // The file is read line by line, so a bare line break between the quotes would cut the value in
  // two.
  key.set_value(u"sz_line_breaks", ValueType::sz, text_data(u"one\r\ntwo\n"));
  // Half of a surrogate pair has no valid UTF-8 form. Written as plain text, it could not pass
  // through the UTF-8 round trip.
  key.set_value(u"sz_lone_surrogate", ValueType::sz, text_data(u"\xD800x"));
  key.set_value(u"sz_unicode", ValueType::sz, text_data(u"Grüße, Ωμέγα, 日本, 🙂"));
  key.set_value(u"expand", ValueType::expand_sz, text_data(u"%USERPROFILE%\\x"));
  // The length of 8 keeps the NULs inside the literal (3 + 1 + 3 + 1); without it the string would
  // end after "one". The NUL that text_data adds then closes the list.
  key.set_value(u"multi", ValueType::multi_sz, text_data(std::u16string(u"one\0two\0", 8)));
  key.set_value(u"binary_odd", ValueType::binary, {0xDE, 0xAD, 0xBE});
  key.set_value(u"binary_empty", ValueType::binary, {});
  key.set_value(u"big_endian", ValueType::dword_big_endian, {0, 0, 0, 1});
  key.set_value(u"qword", ValueType::qword, {1, 2, 3, 4, 5, 6, 7, 8});
  key.set_value(u"none", ValueType::none, {0});
  key.set_value(u"odd_type", static_cast<ValueType>(0xFFFFFFFF), {5});
  // Long enough to be wrapped over many lines, so the round trip also covers joining continuation
  // lines.
  key.set_value(u"long_binary", ValueType::binary, counting_bytes(1000));
  // Names need escaping as much as texts do: a bare quote would end the name early and a bare line
  // break would end the line.
  key.set_value(u"name \"with\" \\ and\nbreak", ValueType::dword, {9, 0, 0, 0});
  // A value really named "@" has to be written in quotes, because a bare @ in the file stands for
  // the default value, whose name is empty.
  key.set_value(u"@", ValueType::dword, {8, 0, 0, 0});
  // With no values below it, this key exists in the file only through its own bracketed line, so a
  // writer that skipped empty sections would lose it.
  hive.create_key({u"Software", u"Ambrel Test", u"Empty key"});
  // The last key name has brackets of its own, so its line ends in "]]" and the reader must not
  // take the first closing bracket for the end of the path.
  hive.create_key({u"Software", u"Ambrel Test", u"Ünïcödé ключ 鍵", u"[brackets]"})
      .set_value(u"Ωμέγα", ValueType::dword, {1, 0, 0, 0});
  return hive;
}

TEST(RegFile, EveryValueSurvivesTheRoundTripByteForByte) {
  const HiveTree hive = awkward_hive();
  const auto parsed = parse_reg_file(write_reg_file(hive));
  // The check must stop the test here, since the next line dereferences the result.
  ASSERT_TRUE(parsed) << parsed.error().text;
  EXPECT_TRUE(*parsed == hive);
}

TEST(RegFile, RoundTripHoldsThroughUtf8Too) {
  const HiveTree hive = awkward_hive();
  // The header still announces version 5.00, which regedit writes as UTF-16, so the reader has to
  // tell the encoding from the bytes and not from the header.
  const std::string utf8 = text::utf16le_bytes_to_utf8(utf16le_bytes(format_reg_text(hive)));
  // In the pass with the mark, its three bytes stand before the header and must be skipped, or the
  // first line would not match.
  for (const std::string bom : {"", "\xEF\xBB\xBF"}) {
    const auto parsed = parse_reg_file(utf8_file(bom + utf8));
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_TRUE(*parsed == hive);
  }
}

TEST(RegFile, WritesTheShortFormsOnlyWhereTheyAreExact) {
  HiveTree hive;
  auto& key = hive.create_key({u"Software", u"K"});
  // The data is little-endian and the file shows the number with its highest byte first: 01 00 00
  // 80 becomes dword:80000001.
  key.set_value(u"d", ValueType::dword, {0x01, 0x00, 0x00, 0x80});
  key.set_value(u"d8", ValueType::dword, {1, 0, 0, 0, 0, 0, 0, 0});
  key.set_value(u"s", ValueType::sz, text_data(u"a\\b\"c"));
  // The closing NUL is missing here. "1" in quotes would come back as four bytes instead of two,
  // so hex(1) is the exact form.
  key.set_value(u"s1", ValueType::sz, {u'1', 0});
  key.set_value(u"", ValueType::binary, {0xAB});
  key.set_value(u"q", ValueType::qword, {1, 0, 0, 0, 0, 0, 0, 0});
  key.set_value(u"e", ValueType::expand_sz, {});
  // Software has no values but gets a section of its own ahead of its subkey. Plain binary data is
  // written as hex: with no type number, and empty data leaves nothing after the colon.
  const std::u16string expected =
      u"Windows Registry Editor Version 5.00\r\n"
      u"\r\n"
      u"[HKEY_CURRENT_USER\\Software]\r\n"
      u"\r\n"
      u"[HKEY_CURRENT_USER\\Software\\K]\r\n"
      u"\"d\"=dword:80000001\r\n"
      u"\"d8\"=hex(4):01,00,00,00,00,00,00,00\r\n"
      u"\"s\"=\"a\\\\b\\\"c\"\r\n"
      u"\"s1\"=hex(1):31,00\r\n"
      u"@=hex:ab\r\n"
      u"\"q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
      u"\"e\"=hex(2):\r\n"
      u"\r\n";
  EXPECT_EQ(format_reg_text(hive), expected);
  const auto bytes = write_reg_file(hive);
  ASSERT_GE(bytes.size(), 4u);
  // The mark FF FE followed by 'W' and 0 shows that the low byte of each unit comes first.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  EXPECT_EQ(bytes[2], 'W');
  EXPECT_EQ(bytes[3], 0);
}

TEST(RegFile, LongHexDataIsWrappedAsRegeditWrapsIt) {
  HiveTree hive;
  hive.create_key({u"K"}).set_value(u"v", ValueType::binary, counting_bytes(100));
  const std::u16string text = format_reg_text(hive);
  const auto start = text.find(u"\"v\"=hex:");
  ASSERT_NE(start, std::u16string::npos);
  std::vector<std::u16string> lines;
  // Collects the physical lines of this one value: a line that ends in a backslash goes on in the
  // next, and the first that does not is the last. Adding 2 steps over the CR LF.
  for (std::size_t at = start; at < text.size();) {
    const auto end = text.find(u"\r\n", at);
    lines.push_back(text.substr(at, end - at));
    if (lines.back().empty() || lines.back().back() != u'\\') break;
    at = end + 2;
  }
  // 8 characters of head, then 23 bytes bring the line to 77 and it breaks; later lines
  // start two spaces in and hold 25 bytes.
  ASSERT_EQ(lines.size(), 5u);
  // Each byte takes three characters, two digits and a comma, and the backslash adds one: 8 + 69 +
  // 1 = 78.
  EXPECT_EQ(lines[0].size(), 8u + 23 * 3 + 1);
  // The last line is left out because it is short: 23 bytes on the first line and 3 * 25 on the
  // middle ones make 98, which leaves two of the 100.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(0, 2), u"  ");
    EXPECT_EQ(lines[i].size(), 2u + 25 * 3 + 1);
  }
  EXPECT_EQ(lines.back().substr(lines.back().size() - 3), u",b5");  // 99 * 7 mod 256, no comma
}

// The values are listed in the order the parsed key must hold them, as the test compares them by
// position.
struct AcceptedCase {
  const char* what;
  std::string text;
  std::vector<std::pair<std::u16string, Bytes>> values;  // of HKCU\Software\T
};

TEST(RegFile, ReadsWhatOtherWritersWrite) {
  // The head ends with the key's line, so a case built on it adds only what follows. Cases about
  // the header, the line ends or the key's spelling write out the whole file.
  const std::string head =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n";
  // Some results need a second look. "A"=- removes "a", since names match without regard to case,
  // and the key deletion finds Sub as "sub" in the same way. In a REGEDIT4 file the hex(2) data is
  // 8-bit text, so the four bytes 25 41 25 00 widen to eight in the hive.
  const std::vector<AcceptedCase> cases = {
      {"LF line ends, blanks around =, upper-case hex",
       "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software\\T]\n\"a\" = "
       "DWORD:0000000A\n",
       {{u"a", {10, 0, 0, 0}}}},
      {"short dword", head + "\"a\"=dword:1\r\n", {{u"a", {1, 0, 0, 0}}}},
      {"comments and blank lines",
       head + "; note\r\n\r\n# also a note\r\n\"a\"=hex:01,02 ; tail\r\n",
       {{u"a", {1, 2}}}},
      {"continuation lines with blanks",
       head + "\"a\"=hex:01,02,\\\r\n    03,04,\\\r\n  05\r\n",
       {{u"a", {1, 2, 3, 4, 5}}}},
      {"trailing comma, one-digit bytes", head + "\"a\"=hex:1,2,\r\n", {{u"a", {1, 2}}}},
      {"HKCU abbreviation",
       "Windows Registry Editor Version 5.00\r\n[HKCU\\Software\\T]\r\n\"a\"=\"x\"\r\n",
       {{u"a", {u'x', 0, 0, 0}}}},
      {"value deleted later",
       head + "\"a\"=dword:1\r\n\"b\"=dword:2\r\n\"A\"=-\r\n",
       {{u"b", {2, 0, 0, 0}}}},
      {"key deleted, its later values ignored",
       head + "\"a\"=dword:1\r\n[HKEY_CURRENT_USER\\Software\\T\\Sub]\r\n[-HKEY_CURRENT_"
              "USER\\Software\\T\\sub]\r\n\"z\"=dword:1\r\n",
       {{u"a", {1, 0, 0, 0}}}},
      {"REGEDIT4 with an 8-bit text in hex(2)",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n\"a\"=hex(2):25,41,25,00\r\n",
       {{u"a", {u'%', 0, u'A', 0, u'%', 0, 0, 0}}}},
      {"escaped line breaks in a text",
       head + "\"a\"=\"1\\r\\n2\"\r\n",
       {{u"a", {u'1', 0, u'\r', 0, u'\n', 0, u'2', 0, 0, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = parse_reg_file(utf8_file(c.text));
    ASSERT_TRUE(parsed) << parsed.error().text;
    // The lookup is spelled differently from the files on purpose: Software\T has to be found as
    // SOFTWARE\t.
    const HiveKey* key = parsed->find_key({u"SOFTWARE", u"t"});
    ASSERT_NE(key, nullptr);
    // The counts must agree before the loop indexes both lists, and a value that should have been
    // deleted shows up here as one too many.
    ASSERT_EQ(key->values.size(), c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(key->values[i].name, c.values[i].first);
      EXPECT_EQ(key->values[i].data, c.values[i].second);
    }
    // Only the case with the deleted key ever creates Sub; the value written after that deletion
    // must not bring it back.
    EXPECT_EQ(key->find_subkey(u"Sub"), nullptr);
  }
}

TEST(RegFile, ReadsUtf16WithAndWithoutByteOrderMark) {
  const std::u16string text =
      u"Windows Registry Editor Version "
      u"5.00\r\n\r\n[HKEY_CURRENT_USER\\Ключ]\r\n\"Имя\"=\"значение\"\r\n";
  // Without the two mark bytes the reader has only the pattern of the text itself to recognise
  // UTF-16 by.
  Bytes unmarked = utf16_file(text);
  unmarked.erase(unmarked.begin(), unmarked.begin() + 2);
  for (const auto& bytes : {utf16_file(text), unmarked}) {
    const auto parsed = parse_reg_file(bytes);
    ASSERT_TRUE(parsed) << parsed.error().text;
    // Key and value are looked up in another case than the file has, which shows that case is
    // ignored for Cyrillic letters as well as for ASCII. The name check further down shows that
    // the stored spelling is kept.
    const HiveKey* key = parsed->find_key({u"ключ"});
    ASSERT_NE(key, nullptr);
    const HiveValue* value = key->find_value(u"ИМЯ");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->name, u"Имя");
    EXPECT_EQ(value->data, text_data(u"значение"));
  }
}

// The file is held as bytes, not text, because some cases are broken below the level of
// characters. Only a part of the message is compared, so its wording can change around that part.
struct RejectedCase {
  const char* what;
  Bytes file;
  const char* error_part;
};

TEST(RegFile, RefusesGarbledFilesWithTheLineThatFailed) {
  const std::string head = "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\T]\r\n";
  const std::vector<RejectedCase> cases = {
      {"no header", utf8_file("[HKEY_CURRENT_USER\\T]\r\n"), "Line 1"},
      {"empty file with a mark only", Bytes{0xFF, 0xFE}, "Line 1"},
      {"stray text", utf8_file(head + "hello\r\n"), "Line 3"},
      {"unterminated name", utf8_file(head + "\"a=dword:1\r\n"), "Line 3"},
      {"no equals sign", utf8_file(head + "\"a\" dword:1\r\n"), "Line 3"},
      {"unknown escape", utf8_file(head + "\"a\"=\"\\q\"\r\n"), "Line 3"},
      {"text after a text", utf8_file(head + "\"a\"=\"x\" y\r\n"), "Line 3"},
      {"nine-digit dword", utf8_file(head + "\"a\"=dword:123456789\r\n"), "Line 3"},
      {"empty dword", utf8_file(head + "\"a\"=dword:\r\n"), "Line 3"},
      {"non-hex dword", utf8_file(head + "\"a\"=dword:0000000g\r\n"), "Line 3"},
      {"three-digit byte", utf8_file(head + "\"a\"=hex:100\r\n"), "Line 3"},
      {"empty byte", utf8_file(head + "\"a\"=hex:01,,02\r\n"), "Line 3"},
      {"unclosed type", utf8_file(head + "\"a\"=hex(7:00\r\n"), "Line 3"},
      {"unknown data form", utf8_file(head + "\"a\"=qword:1\r\n"), "Line 3"},
      {"value before any key",
       utf8_file("Windows Registry Editor Version 5.00\r\n\"a\"=dword:1\r\n"), "Line 2"},
      {"another hive", utf8_file("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n"), "Line 2"},
      {"empty key name", utf8_file("REGEDIT4\r\n[HKEY_CURRENT_USER\\a\\\\b]\r\n"), "Line 2"},
      {"unclosed key", utf8_file("REGEDIT4\r\n[HKEY_CURRENT_USER\\a\r\n"), "Line 2"},
      {"deleting the root", utf8_file("REGEDIT4\r\n[-HKEY_CURRENT_USER]\r\n"), "Line 2"},
      {"continued past the end", utf8_file(head + "\"a\"=hex:01,\\\r\n"), "Line 3"},
      {"text after a deletion", utf8_file(head + "\"a\"=-x\r\n"), "Line 3"},
      {"text after a key", utf8_file(head + "[HKEY_CURRENT_USER\\T] x\r\n"), "Line 3"},
      {"bad value under a deleted key",
       utf8_file(head + "[-HKEY_CURRENT_USER\\T]\r\n\"a\"=dword:x\r\n"), "Line 4"},
      {"invalid UTF-8 in a REGEDIT4 hex(2)",
       utf8_file("REGEDIT4\r\n[HKEY_CURRENT_USER\\T]\r\n\"a\"=hex(2):c3,28,00\r\n"), "Line 3"},
      {"invalid UTF-8", utf8_file(head + "\"\xC3\x28\"=dword:1\r\n"), "UTF-8"},
      {"overlong UTF-8", utf8_file(head + "\"\xC0\xAF\"=dword:1\r\n"), "UTF-8"},
      {"odd UTF-16", Bytes{0xFF, 0xFE, 'W', 0, 'x'}, "UTF-16"},
      {"UTF-16 big-endian", Bytes{0xFE, 0xFF, 0, 'W'}, "big-endian"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = parse_reg_file(c.file);
    ASSERT_FALSE(parsed);
    EXPECT_NE(parsed.error().text.find(c.error_part), std::string::npos) << parsed.error().text;
    // Read as statements, the same file fails the same way.
    const auto statements = read_reg_statements(c.file);
    ASSERT_FALSE(statements);
    // The whole error is compared here, not a part of it, so the two readers cannot drift apart in
    // what they report.
    EXPECT_EQ(statements.error(), parsed.error());
  }
}

// Statements in file order, each with the line it starts on: keys, key deletions (with the
// values under them), values with their data as the hive would store it, and deletions.
TEST(RegFile, StatementsTellEachLineInOrder) {
  const auto read =
      read_reg_statements(utf16_file(u"Windows Registry Editor Version 5.00\r\n"
                                     u"\r\n"
                                     u"[HKEY_CURRENT_USER\\A\\b]\r\n"
                                     u"\"n\"=dword:00000002\r\n"
                                     u"; a comment\r\n"
                                     u"\"long\"=hex(7):61,00,\\\r\n"
                                     u"  00,00\r\n"
                                     u"\"N\"=-\r\n"
                                     u"[-HKCU\\C]\r\n"
                                     u"\"under\"=\"x\"\r\n"));
  ASSERT_TRUE(read) << read.error().text;
  using Kind = RegStatement::Kind;
  // Has the same four parts as a statement, so that each can be checked separately and a failure
  // shows which one differs.
  struct Expected {
    Kind kind;
    std::size_t line;
    KeyPath key;
    HiveValue value;
  };
  const std::vector<Expected> expected = {
      {Kind::key, 3, {u"A", u"b"}, {}},
      {Kind::value, 4, {u"A", u"b"}, {u"n", ValueType::dword, {2, 0, 0, 0}}},
      {Kind::value, 6, {u"A", u"b"}, {u"long", ValueType::multi_sz, {0x61, 0, 0, 0}}},
      {Kind::value_deletion, 8, {u"A", u"b"}, {u"N", ValueType::none, {}}},
      {Kind::key_deletion, 9, {u"C"}, {}},
      {Kind::value, 10, {u"C"}, {u"under", ValueType::sz, text_data(u"x")}},
  };
  // The loop indexes the read statements by the expected count, so a shorter list has to stop the
  // test first.
  ASSERT_EQ(read->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const RegStatement& got = (*read)[i];
    EXPECT_EQ(got.kind, expected[i].kind) << i;
    EXPECT_EQ(got.line, expected[i].line) << i;
    EXPECT_EQ(got.key, expected[i].key) << i;
    EXPECT_EQ(got.value, expected[i].value) << i;
  }
}

// The statement writer keeps the statements' order, names each key once where its statement
// stands, and writes deletions as regedit does.
TEST(RegFile, StatementsAreWrittenInTheirOrder) {
  using Kind = RegStatement::Kind;
  // The line is 0 throughout, since these statements come from no file. An empty path stands for
  // HKEY_CURRENT_USER itself, and a deletion with an empty name is that of the default value,
  // written as @=-.
  const std::vector<RegStatement> statements = {
      {Kind::key, 0, {u"A", u"b"}, {}},
      {Kind::value, 0, {u"A", u"b"}, {u"n", ValueType::dword, {2, 0, 0, 0}}},
      {Kind::value_deletion, 0, {u"A", u"b"}, {u"gone", ValueType::none, {}}},
      {Kind::value_deletion, 0, {u"A", u"b"}, {u"", ValueType::none, {}}},
      {Kind::key_deletion, 0, {u"C"}, {}},
      {Kind::value, 0, {u"C"}, {u"under", ValueType::sz, text_data(u"x")}},
      {Kind::key, 0, {}, {}},
      {Kind::value, 0, {}, {u"q", ValueType::sz, text_data(u"a\\b\"c")}},
  };
  // No section appears for the parent key A, unlike in the text of a hive tree, where each parent
  // gets one: only keys that have a statement are named. The value under the deleted key stays
  // below the deletion line.
  EXPECT_EQ(format_reg_statements(statements),
            u"Windows Registry Editor Version 5.00\r\n"
            u"\r\n"
            u"[HKEY_CURRENT_USER\\A\\b]\r\n"
            u"\"n\"=dword:00000002\r\n"
            u"\"gone\"=-\r\n"
            u"@=-\r\n"
            u"\r\n"
            u"[-HKEY_CURRENT_USER\\C]\r\n"
            u"\"under\"=\"x\"\r\n"
            u"\r\n"
            u"[HKEY_CURRENT_USER]\r\n"
            u"\"q\"=\"a\\\\b\\\"c\"\r\n"
            u"\r\n");
  // No statements at all: the text of an empty hive.
  EXPECT_EQ(format_reg_statements({}), format_reg_text(HiveTree{}));
}

// The statement writer is the statement reader's counterpart: statements of every kind, with
// values of every shape, come back from the file it writes as they went in, in their order.
TEST(RegFile, StatementsSurviveTheRoundTrip) {
  using Kind = RegStatement::Kind;
  // The tree is kept in a variable because find_value and find_key return pointers into it, which
  // are followed further down.
  const HiveTree awkward = awkward_hive();
  const KeyPath kinds = {u"Software", u"Ambrel Test", u"Kinds"};
  const KeyPath unicode = {u"Software", u"Ambrel Test", u"Ünïcödé ключ 鍵", u"[brackets]"};
  // The root comes first, with its one value, and then the key whose values the loop below
  // appends.
  std::vector<RegStatement> statements = {
      {Kind::key, 0, {}, {}},
      {Kind::value, 0, {}, *awkward.root().find_value(u"AtRoot")},
      {Kind::key, 0, kinds, {}},
  };
  // Taking the values from the tree covers each shape it holds under this key, and a shape added
  // there later is tested here without further work.
  for (const HiveValue& value : awkward.find_key(kinds)->values) {
    statements.push_back({Kind::value, 0, kinds, value});
  }
  // Covers deletions of a name that needs escaping and of the default value, a path with brackets
  // in it, a deleted key with both a value and a deletion under it, and last a key with nothing
  // after it.
  const std::vector<RegStatement> rest = {
      {Kind::value_deletion, 0, kinds, {u"Absent \"one\"", ValueType::none, {}}},
      {Kind::value_deletion, 0, kinds, {u"", ValueType::none, {}}},
      {Kind::key, 0, unicode, {}},
      {Kind::value, 0, unicode, {u"Ωμέγα", ValueType::dword, {1, 0, 0, 0}}},
      {Kind::key_deletion, 0, {u"Software", u"Gone"}, {}},
      {Kind::value, 0, {u"Software", u"Gone"}, {u"under", ValueType::qword, counting_bytes(8)}},
      {Kind::value_deletion, 0, {u"Software", u"Gone"}, {u"also", ValueType::none, {}}},
      {Kind::key, 0, {u"Software", u"Empty key"}, {}},
  };
  statements.insert(statements.end(), rest.begin(), rest.end());

  // The reader takes the bytes of a file, so the text has to be encoded first.
  const auto read = read_reg_statements(encode_reg_text(format_reg_statements(statements)));
  ASSERT_TRUE(read) << read.error().text;
  ASSERT_EQ(read->size(), statements.size());
  // The line numbers are not compared: the statements built above carry 0, while those read back
  // carry the lines they were found on.
  for (std::size_t i = 0; i < statements.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*read)[i].kind, statements[i].kind);
    EXPECT_EQ((*read)[i].key, statements[i].key);
    EXPECT_EQ((*read)[i].value, statements[i].value);
  }
}

// The registry's own limits: 512 levels below HKEY_CURRENT_USER, key names of 255 characters,
// value names of 16,383. A file beyond them is refused at the line that goes beyond, however
// far beyond (a path of 200,000 levels fails as fast as one of 513).
TEST(RegFile, KeysAndNamesBeyondTheRegistrysLimitsAreRefused) {
  // Builds one whole key line, so key_line(2, 1) is [HKEY_CURRENT_USER\k\k] with its line end. The
  // root is not counted as a level.
  const auto key_line = [](std::size_t levels, std::size_t name_length) {
    std::string line = "[HKEY_CURRENT_USER";
    for (std::size_t i = 0; i < levels; ++i) line += "\\" + std::string(name_length, 'k');
    return line + "]\r\n";
  };
  // The data is a valid dword, so the length of the name is the only thing that can be refused.
  const auto value_line = [](std::size_t name_length) {
    return "\"" + std::string(name_length, 'v') + "\"=dword:1\r\n";
  };
  const std::string head = "Windows Registry Editor Version 5.00\r\n";
  struct Case {
    const char* what;
    std::string body;
    const char* error_part;  // empty: the file is read
  };
  const std::vector<Case> cases = {
      {"512 levels", key_line(512, 1), ""},
      {"513 levels", key_line(513, 1), "Line 2 of the registry file: a key path is nested deeper"},
      {"200,000 levels", key_line(200000, 1), "nested deeper than 512 levels"},
      {"513 levels, deleted", "[-" + key_line(513, 1).substr(1), "nested deeper"},
      {"513 levels with a trailing backslash",
       key_line(512, 1).insert(key_line(512, 1).size() - 3, "\\k\\"), "nested deeper"},
      {"512 levels with a trailing backslash",
       key_line(512, 1).insert(key_line(512, 1).size() - 3, "\\"), ""},
      {"key name of 255", key_line(2, 255), ""},
      {"key name of 256", key_line(2, 256), "a key name is longer than 255 characters"},
      {"value name of 16,383", key_line(1, 1) + value_line(16383), ""},
      {"value name of 16,384", key_line(1, 1) + value_line(16384),
       "Line 3 of the registry file: a value name is longer than 16383 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = parse_reg_file(utf8_file(head + c.body));
    if (*c.error_part == '\0') {
      // The message asks for the error only when the check fails, which is when there is one.
      EXPECT_TRUE(parsed) << parsed.error().text;
    } else {
      ASSERT_FALSE(parsed);
      // The part sought holds the limit that was passed, so a file refused for some other reason
      // does not count as a success.
      EXPECT_NE(parsed.error().text.find(c.error_part), std::string::npos) << parsed.error().text;
    }
  }
}

}  // namespace
}  // namespace ambrel::hive
