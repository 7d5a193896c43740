/*
 * Checks how the value helpers turn stored bytes into numbers and texts and back, on each hive
 * kind the fixture offers. The table plants raw bytes and puts the same value to both readers; the
 * other tests write and delete through the helpers and inspect the result with fetch_value. Paths
 * start at key(), which does not exist when a test begins, so a key created by mistake can be
 * noticed. Refusal rules have to follow the writes that set a test up, or they would block those
 * as well.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hive_fixture.hpp"
#include "policy/registry_values.hpp"
#include "text/utf16_text.hpp"

namespace ambrel::policy::testing {
namespace {

using namespace ambrel::hive::testing;

using Bytes = std::vector<std::uint8_t>;

// Takes the left side by value, so a chain such as utf16le("a") + nul + nul extends its own copy
// and leaves the constants alone.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Has to stand before read_cases, which uses it while being built at start-up.
const Bytes nul = {0, 0};

// How the two readers see one stored value.
struct ReadCase {
  std::string name;
  ValueType type;
  Bytes data;
  // What read_dword and read_text should give; std::nullopt stands for an absent value, which
  // differs from an empty text.
  std::optional<std::uint32_t> dword;
  std::optional<std::string> text;
};

// A number needs a dword type and exactly four bytes. A text loses its closing NULs but keeps
// inner ones, which become line breaks in a multi_sz. An odd last byte is dropped, and an unpaired
// surrogate becomes U+FFFD, EF BF BD in UTF-8. The pair D83D DE00 is U+1F600, hence F0 9F 98 80.
// The last two cases hold 2048 and 3002 bytes, to cover texts that fill the reader's first buffer
// or outgrow it.
const std::vector<ReadCase> read_cases = {
    {"DwordLittleEndian", ValueType::dword, {1, 0, 0, 0}, 1, std::nullopt},
    {"DwordBigEndianOne", ValueType::dword_big_endian, {0, 0, 0, 1}, 1, std::nullopt},
    {"DwordBigEndianOrder",
     ValueType::dword_big_endian,
     {0x12, 0x34, 0x56, 0x78},
     0x12345678,
     std::nullopt},
    {"DwordMaximum", ValueType::dword, {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, std::nullopt},
    {"DwordOfEightBytes", ValueType::dword, {1, 0, 0, 0, 0, 0, 0, 0}, std::nullopt, std::nullopt},
    {"DwordOfThreeBytes", ValueType::dword, {1, 0, 0}, std::nullopt, std::nullopt},
    {"DwordOfNoBytes", ValueType::dword, {}, std::nullopt, std::nullopt},
    {"QwordOne", ValueType::qword, {1, 0, 0, 0, 0, 0, 0, 0}, std::nullopt, std::nullopt},
    {"BinaryOfFourBytes", ValueType::binary, {1, 0, 0, 0}, std::nullopt, std::nullopt},
    {"SzHoldingTheDigitOne", ValueType::sz, utf16le("1") + nul, std::nullopt, "1"},
    {"SzWithItsNul", ValueType::sz, utf16le("false") + nul, std::nullopt, "false"},
    {"SzWithoutNul", ValueType::sz, utf16le("false"), std::nullopt, "false"},
    {"SzWithThreeNuls", ValueType::sz, utf16le("false") + nul + nul + nul, std::nullopt, "false"},
    {"SzKeepsInnerNul", ValueType::sz, utf16le("a") + nul + utf16le("b") + nul, std::nullopt,
     std::string("a\0b", 3)},
    {"SzEmpty", ValueType::sz, {}, std::nullopt, ""},
    {"SzOddLastByteIgnored", ValueType::sz, utf16le("ab") + Bytes{0x41}, std::nullopt, "ab"},
    {"SzSurrogatePair", ValueType::sz, Bytes{0x3D, 0xD8, 0x00, 0xDE} + nul, std::nullopt,
     "\xF0\x9F\x98\x80"},
    {"SzUnpairedHighSurrogate", ValueType::sz, Bytes{0x00, 0xD8} + utf16le("a") + nul, std::nullopt,
     "\xEF\xBF\xBD"
     "a"},
    {"SzUnpairedLowSurrogate", ValueType::sz, utf16le("a") + Bytes{0x00, 0xDC} + nul, std::nullopt,
     "a\xEF\xBF\xBD"},
    {"ExpandSzNotExpanded", ValueType::expand_sz, utf16le("%TEMP%") + nul, std::nullopt, "%TEMP%"},
    {"MultiSzOneText", ValueType::multi_sz, utf16le("false") + nul + nul, std::nullopt, "false"},
    {"MultiSzTwoTexts", ValueType::multi_sz, utf16le("one") + nul + utf16le("two") + nul + nul,
     std::nullopt, "one\ntwo"},
    {"SzFillingTheFirstBuffer", ValueType::sz, utf16le(std::string(1024, 'x')), std::nullopt,
     std::string(1024, 'x')},
    {"SzBeyondTheFirstBuffer", ValueType::sz, utf16le(std::string(1500, 'y')) + nul, std::nullopt,
     std::string(1500, 'y')},
};

class ReadHelpers : public OnEveryHive<std::tuple<HiveKind, ReadCase>> {};

TEST_P(ReadHelpers, ReadTheStoredValueAsItsTypeAllows) {
  const ReadCase& c = std::get<1>(GetParam());
  ASSERT_TRUE(plant(hive(), key(), "Value", c.type, c.data));
  // Both readers see the same value, so a type that suits one has to come back absent from the
  // other, with no conversion of "1" to 1.
  EXPECT_EQ(read_dword(hive(), key(), "Value"), c.dword);
  EXPECT_EQ(read_text(hive(), key(), "Value"), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadHelpers,
                         ::testing::Combine(::testing::ValuesIn(hive_kinds()),
                                            ::testing::ValuesIn(read_cases)),
                         kind_and_case_name<ReadCase>);

class ValueHelpers : public OnEveryHive<HiveKind> {};

TEST_P(ValueHelpers, WriteDwordCreatesEveryMissingKeyAndStoresFourLittleEndianBytes) {
  // Shows that the keys found afterwards were created by the write: the test key and A, B and C
  // below it.
  ASSERT_FALSE(key_exists(hive(), key()));
  ASSERT_TRUE(write_dword(hive(), key(R"(A\B\C)"), "Number", 0x01020304));
  const auto stored = fetch_value(hive(), key(R"(A\B\C)"), "Number");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, ValueType::dword);
  // The low byte comes first: 0x01020304 is stored as 04 03 02 01.
  EXPECT_EQ(stored->data, (Bytes{4, 3, 2, 1}));
  EXPECT_TRUE(key_exists(hive(), key("A")));
}

TEST_P(ValueHelpers, WriteTextStoresUtf16WithOneTerminatingNul) {
  ASSERT_TRUE(write_text(hive(), key(), "Text", "false"));
  const auto stored = fetch_value(hive(), key(), "Text");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->type, ValueType::sz);
  EXPECT_EQ(stored->data, utf16le("false") + nul);
  // Five letters and the NUL are six units of two bytes each.
  EXPECT_EQ(stored->data.size(), 12u);

  // Non-ASCII texts go through as UTF-16, a character beyond the BMP as a surrogate pair.
  const std::string accented = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
  ASSERT_TRUE(write_text(hive(), key(), "Text", accented));
  // The text has nine units: four for the word, two blanks, one for the euro sign and two for the
  // surrogate pair. With the NUL that makes 20 bytes.
  EXPECT_EQ(fetch_value(hive(), key(), "Text")->data.size(), 2u * (9 + 1));
  EXPECT_EQ(read_text(hive(), key(), "Text"), accented);
}

TEST_P(ValueHelpers, WritesReplaceAValueWhateverItsFormerType) {
  ASSERT_TRUE(plant(hive(), key(), "Value", ValueType::sz, utf16le("1") + nul));
  // The text "1" must not survive as the type of the new value, or read_dword would find nothing.
  ASSERT_TRUE(write_dword(hive(), key(), "Value", 1));
  EXPECT_EQ(fetch_value(hive(), key(), "Value")->type, ValueType::dword);
  EXPECT_EQ(read_dword(hive(), key(), "Value"), 1u);

  ASSERT_TRUE(write_text(hive(), key(), "Value", "false"));
  EXPECT_EQ(fetch_value(hive(), key(), "Value")->type, ValueType::sz);
  EXPECT_EQ(read_dword(hive(), key(), "Value"), std::nullopt);
}

TEST_P(ValueHelpers, NamesMatchWithoutRegardToCase) {
  ASSERT_TRUE(write_dword(hive(), key(R"(Mixed\Case)"), "ValueName", 7));
  EXPECT_EQ(read_dword(hive(), key(R"(MIXED\case)"), "valuename"), 7u);
  delete_value(hive(), key(R"(mixed\CASE)"), "VALUENAME");
  EXPECT_EQ(read_dword(hive(), key(R"(Mixed\Case)"), "ValueName"), std::nullopt);
}

TEST_P(ValueHelpers, ReadsOfMissingKeysAndValuesAreAbsent) {
  EXPECT_EQ(read_dword(hive(), key("Missing"), "Value"), std::nullopt);
  EXPECT_EQ(read_text(hive(), key("Missing"), "Value"), std::nullopt);
  // Creates the key, so that the next two reads meet a missing value in an existing key and not a
  // missing key again.
  ASSERT_TRUE(write_dword(hive(), key(), "Other", 1));
  EXPECT_EQ(read_dword(hive(), key(), "Value"), std::nullopt);
  EXPECT_EQ(read_text(hive(), key(), "Value"), std::nullopt);
  EXPECT_FALSE(key_exists(hive(), key("Missing")));
}

TEST_P(ValueHelpers, DeleteValueNeverCreatesAKey) {
  delete_value(hive(), key(R"(Missing\Below)"), "Value");
  // key() is the parent of the whole path, so its absence shows that no part of the path was
  // created.
  EXPECT_FALSE(key_exists(hive(), key()));
}

TEST_P(ValueHelpers, DeleteValueLeavesTheEmptiedKeyInPlace) {
  ASSERT_TRUE(write_dword(hive(), key("Leaf"), "Value", 1));
  delete_value(hive(), key("Leaf"), "Value");
  EXPECT_EQ(fetch_value(hive(), key("Leaf"), "Value"), std::nullopt);
  EXPECT_TRUE(key_exists(hive(), key("Leaf")));
  delete_value(hive(), key("Leaf"), "Value");  // a missing value is no concern
  EXPECT_TRUE(key_exists(hive(), key("Leaf")));
}

// Refused calls fold into false / absent / silence. Only the simulated hive takes rules.
TEST_P(ValueHelpers, RefusedCallsFoldIntoTheirResults) {
  if (!test_hive().takes_refusal_rules()) GTEST_SKIP() << "the real registry takes no rules";
  TestHive* rules = &test_hive();
  // Written before the rules, because the checks below need a value that refused calls leave
  // alone.
  ASSERT_TRUE(write_dword(hive(), key("Kept"), "Value", 5));
  rules->refuse(HiveOperation::create_key, text::utf8_to_utf16(key("NoCreate")));
  rules->refuse(HiveOperation::set_value, text::utf8_to_utf16(key("Kept")));
  rules->refuse(HiveOperation::delete_value, text::utf8_to_utf16(key("Kept")));

  // A refused write carries the registry's own status.
  for (const Status& refused : {write_dword(hive(), key("NoCreate"), "Value", 1),
                                write_text(hive(), key("NoCreate"), "Value", "false"),
                                write_dword(hive(), key("Kept"), "Value", 1)}) {
    // error() is asked for after this, so a write that went through has to end the test.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().system_code, static_cast<long long>(RegResult::access_denied));
    EXPECT_FALSE(refused.error().text.empty());
  }
  delete_value(hive(), key("Kept"), "Value");
  // delete_value reports nothing, so the surviving 5 is the one sign that both the write of 1 and
  // the deletion were refused.
  EXPECT_EQ(read_dword(hive(), key("Kept"), "Value"), 5u);

  // Set last, since the check above still has to read the value.
  rules->refuse(HiveOperation::read, text::utf8_to_utf16(key("Kept")));
  EXPECT_EQ(read_dword(hive(), key("Kept"), "Value"), std::nullopt);
  EXPECT_EQ(read_text(hive(), key("Kept"), "Value"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(AllHives, ValueHelpers, ::testing::ValuesIn(hive_kinds()), kind_name);

}  // namespace
}  // namespace ambrel::policy::testing
