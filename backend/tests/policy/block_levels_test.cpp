// The store operations, on the catalogue's real key paths. On the real registry each test
// removes the catalogue's keys before and after it; the cases that need refusal rules run
// on the simulated hive only.
#include "policy/block_levels.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hive_fixture.hpp"
#include "recording_hive.hpp"
#include "text/utf16_text.hpp"

namespace ambrel::policy {

// googletest finds PrintTo through the namespace of its argument, so it stands in ambrel::policy
// and not in the nested testing namespace. Without it a failed comparison would show the struct as
// raw bytes.
void PrintTo(const CopilotStatus& s, std::ostream* os) {
  *os << "{ui " << s.ui_blocked << ", data " << s.data_blocked << ", telemetry "
      << s.telemetry_blocked << ", restart " << s.needs_restart << "}";
}

namespace testing {
namespace {

using namespace ambrel::hive::testing;

using Bytes = std::vector<std::uint8_t>;

// Rows are counted from 1, so row(8) is policy_catalogue[7]. Number 0 wraps to a huge index, which
// at() answers with an exception.
const PolicySetting& row(int number) {
  return policy_catalogue.at(static_cast<std::size_t>(number - 1));
}

// UTF-16LE of the text followed by `nuls` NUL characters.
Bytes with_nul(std::string_view ascii, int nuls = 1) {
  Bytes bytes = utf16le(ascii);
  // A NUL is one UTF-16 unit, hence two zero bytes: with_nul("false", 2) gives 10 + 4 = 14 bytes.
  bytes.insert(bytes.end(), 2 * static_cast<std::size_t>(nuls), 0);
  return bytes;
}

// The twelve rows as Office reads them, written out here rather than taken from the table under
// test: key, value name, type, blocking data, and whether only the deep level writes the row.
struct OfficeRow {
  std::string_view key;
  std::string_view name;
  ValueType type;
  // The bytes as the registry holds them: four little-endian ones for a dword, UTF-16LE with its
  // NUL for a text.
  Bytes data;
  bool deep_only;
};

// These have to stand before office_rows: both are built at start-up in the order of definition,
// and the table copies them.
const Bytes dword_0{0, 0, 0, 0}, dword_1{1, 0, 0, 0}, dword_2{2, 0, 0, 0}, dword_3{3, 0, 0, 0};
// The order counts, since entry i is compared with policy_catalogue[i] and is the same row as
// row(i + 1). Rows 1 to 8 belong to both blocking levels, rows 9 to 12 to deep alone. Rows 9 and
// 11, and rows 10 and 12, carry the same value name but for its case, once under a policy key and
// once under an Office key.
const std::vector<OfficeRow> office_rows = {
    {R"(Software\Policies\Microsoft\office\16.0\common\officeai)", "TurnOffCallout",
     ValueType::dword, dword_1, false},
    {R"(Software\Policies\Microsoft\Cloud\Office\16.0\common\copilot)", "CopilotPinning",
     ValueType::dword, dword_0, false},
    {R"(Software\Policies\Microsoft\Cloud\Office\16.0\common\copilot)", "PinningStateforCopilotApp",
     ValueType::dword, dword_0, false},
    {R"(Software\Microsoft\Office\16.0\Common\ExperimentConfigs\ExternalFeatureOverrides\office)",
     "Microsoft.Office.HelpPaneHost", ValueType::sz, with_nul("false"), false},
    {R"(Software\Microsoft\Office\16.0\Common\ExperimentConfigs\ExternalFeatureOverrides\office)",
     "Microsoft.Office.UnifiedCopilotUX", ValueType::sz, with_nul("false"), false},
    {R"(Software\Microsoft\Office\16.0\Excel\Options)", "EnableCopilot", ValueType::dword, dword_0,
     false},
    {R"(Software\Microsoft\Office\16.0\Common\ExperimentConfigs\ExternalFeatureOverrides\excel)",
     "Microsoft.Office.Excel.Copilot", ValueType::sz, with_nul("false"), false},
    {R"(Software\Microsoft\Office\Common)", "DisableCopilot", ValueType::dword, dword_1, false},
    {R"(Software\Policies\Microsoft\office\16.0\common\privacy)", "usercontentdisabled",
     ValueType::dword, dword_2, true},
    {R"(Software\Policies\Microsoft\office\common\clienttelemetry)", "sendtelemetry",
     ValueType::dword, dword_3, true},
    {R"(Software\Microsoft\Office\16.0\Common\Privacy)", "UserContentDisabled", ValueType::dword,
     dword_2, true},
    {R"(Software\Microsoft\Office\Common\ClientTelemetry)", "SendTelemetry", ValueType::dword,
     dword_3, true},
};

// The members run ui, data, telemetry, restart. The last is false in all four because they are
// compared with read_status, which changes nothing and so asks for no restart.
constexpr CopilotStatus none{};
constexpr CopilotStatus ui_only{true, false, false, false};
constexpr CopilotStatus data_only{false, true, false, false};
constexpr CopilotStatus telemetry_only{false, false, true, false};

// The base class depends on Param, so its members have to be reached through this-> or
// OnEveryHive<Param>:: in here.
template <typename Param>
class StoreTest : public OnEveryHive<Param> {
 protected:
  void SetUp() override {
    OnEveryHive<Param>::SetUp();
    // The base goes first because erasing needs the hive behind test_hive(). TearDown runs the
    // other way round and erases while the fixture still stands.
    erase_catalogue_keys();
  }
  void TearDown() override {
    erase_catalogue_keys();
    OnEveryHive<Param>::TearDown();
  }
  void erase_catalogue_keys() {
    for (const PolicySetting& setting : policy_catalogue) {
      // Rows 2 and 3 share a key, as do rows 4 and 5, so erase_tree also gets keys that are
      // already gone and has to accept them.
      this->test_hive().erase_tree(setting.key_path);
    }
  }
  // The hive as one that takes refusal rules, or nullptr (the real registry takes none).
  TestHive* rules() {
    return this->test_hive().takes_refusal_rules() ? &this->test_hive() : nullptr;
  }
  // Empty when the row's value is absent. The names come from the catalogue itself, so a misspelt
  // one would not show here as it does in the checks that use office_rows.
  std::optional<StoredValue> stored(int number) {
    return fetch_value(this->hive(), row(number).key_path, row(number).value_name);
  }
};

// ---- read_status over planted values ----

struct Planted {
  // Counted from 1, as row() takes it.
  int row;
  ValueType type;
  Bytes data;
  std::string key_path = {};    // the row's own when empty
  std::string value_name = {};  // the row's own when empty
};

struct StatusCase {
  std::string name;
  // Written in this order into a hive without the catalogue's keys; an empty list reads that bare
  // hive.
  std::vector<Planted> planted;
  CopilotStatus expected;
};

// A dword matches by its number, so big-endian {0, 0, 0, 1} counts as 1, but eight bytes are no
// dword. A text has to be "false" to the letter, blanks and case included, while a second NUL or
// the types expand_sz and multi_sz make no difference. One matching standard row is enough for ui,
// row 9 or 11 at 2 for data, and row 10 or 12 at 3 for telemetry.
const std::vector<StatusCase> status_cases = {
    {"NothingPresent", {}, none},
    {"DisableCopilotOne", {{8, ValueType::dword, {1, 0, 0, 0}}}, ui_only},
    {"EnableCopilotOne", {{6, ValueType::dword, {1, 0, 0, 0}}}, none},
    {"PinningZero", {{2, ValueType::dword, {0, 0, 0, 0}}}, ui_only},
    {"TurnOffCalloutBigEndian", {{1, ValueType::dword_big_endian, {0, 0, 0, 1}}}, ui_only},
    {"TurnOffCalloutEightBytes", {{1, ValueType::dword, {1, 0, 0, 0, 0, 0, 0, 0}}}, none},
    {"EnableCopilotAsTextZero", {{6, ValueType::sz, with_nul("0")}}, none},
    {"HelpPaneHostCapitals", {{4, ValueType::sz, with_nul("FALSE")}}, none},
    {"HelpPaneHostExpandSz", {{4, ValueType::expand_sz, with_nul("false")}}, ui_only},
    {"HelpPaneHostMultiSz", {{4, ValueType::multi_sz, with_nul("false", 2)}}, ui_only},
    {"UnifiedCopilotUxCapitalised", {{5, ValueType::sz, with_nul("False")}}, none},
    {"ExcelCopilotBlankBefore", {{7, ValueType::sz, with_nul(" false")}}, none},
    {"ExcelCopilotBlankAfter", {{7, ValueType::sz, with_nul("false ")}}, none},
    {"ExcelCopilotAsNumber", {{7, ValueType::dword, {0, 0, 0, 0}}}, none},
    {"ExcelCopilotTwoNuls", {{7, ValueType::sz, with_nul("false", 2)}}, ui_only},
    {"UserContentPolicyTwo", {{9, ValueType::dword, {2, 0, 0, 0}}}, data_only},
    {"UserContentOfficeTwo", {{11, ValueType::dword, {2, 0, 0, 0}}}, data_only},
    {"UserContentPolicyThree", {{9, ValueType::dword, {3, 0, 0, 0}}}, none},
    {"TelemetryPolicyThree", {{10, ValueType::dword, {3, 0, 0, 0}}}, telemetry_only},
    {"TelemetryOfficeThree", {{12, ValueType::dword, {3, 0, 0, 0}}}, telemetry_only},
    {"TelemetryOfficeTwo", {{12, ValueType::dword, {2, 0, 0, 0}}}, none},
    {"OtherCasingIsTheSameValue",
     {{8, ValueType::dword, {1, 0, 0, 0}, R"(SOFTWARE\microsoft\OFFICE\common)", "disablecopilot"}},
     ui_only},
    {"DeepAloneWithoutStandard",
     {{9, ValueType::dword, {2, 0, 0, 0}}, {12, ValueType::dword, {3, 0, 0, 0}}},
     {false, true, true, false}},
};

class ReadStatus : public StoreTest<std::tuple<HiveKind, StatusCase>> {};

TEST_P(ReadStatus, ReportsTheFlagsTheValuesGive) {
  for (const Planted& p : std::get<1>(GetParam()).planted) {
    // The conditional yields a temporary string whichever side is taken, and binding it to a const
    // reference keeps it alive to the end of the loop body.
    const auto& path = p.key_path.empty() ? std::string(row(p.row).key_path) : p.key_path;
    const auto& name = p.value_name.empty() ? std::string(row(p.row).value_name) : p.value_name;
    // A value that was not planted would let the cases that expect none pass without testing
    // anything, so a failure ends the test.
    ASSERT_TRUE(plant(hive(), path, name, p.type, p.data));
  }
  EXPECT_EQ(read_status(hive()), std::get<1>(GetParam()).expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadStatus,
                         ::testing::Combine(::testing::ValuesIn(hive_kinds()),
                                            ::testing::ValuesIn(status_cases)),
                         kind_and_case_name<StatusCase>);

// ---- apply_block_level and remove_block ----

class StoreOperations : public StoreTest<HiveKind> {};

TEST_P(StoreOperations, DeepWritesAllTwelveValuesWithTheirBlockingData) {
  const auto outcome = apply_block_level(hive(), BlockLevel::deep);
  ASSERT_TRUE(outcome.has_value());
  // All three flags are set, and the change itself asks for a restart. The inner parentheses keep
  // the macro from splitting its arguments at the commas in the braces.
  EXPECT_EQ(outcome.value(), (CopilotStatus{true, true, true, true}));
  for (const OfficeRow& office : office_rows) {
    SCOPED_TRACE(office.name);
    // Looked up by the spelling in office_rows, so a wrong path in the catalogue shows up as a
    // missing value.
    const auto value = fetch_value(hive(), office.key, office.name);
    // The checks below dereference the value, so a missing one has to end the test here.
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, office.type);
    EXPECT_EQ(value->data, office.data);
  }
  // A plain read straight after a change does not ask for a restart.
  EXPECT_EQ(read_status(hive()), (CopilotStatus{true, true, true, false}));
}

TEST_P(StoreOperations, StandardAfterDeepTakesTheDeepRowsAwayAndKeepsTheirKeys) {
  ASSERT_TRUE(apply_block_level(hive(), BlockLevel::deep).has_value());
  const auto outcome = apply_block_level(hive(), BlockLevel::standard);
  ASSERT_TRUE(outcome.has_value());
  // Data and telemetry come from rows 9 to 12, which standard deletes; rows 1 to 8 still give ui.
  EXPECT_EQ(outcome.value(), (CopilotStatus{true, false, false, true}));
  for (const OfficeRow& office : office_rows) {
    SCOPED_TRACE(office.name);
    // A deep row loses its value but not its key, since deletion works on values alone.
    EXPECT_EQ(fetch_value(hive(), office.key, office.name).has_value(), !office.deep_only);
    EXPECT_TRUE(key_exists(hive(), office.key));
  }
}

TEST_P(StoreOperations, RemoveBlockDeletesEveryValueWhoeverWroteIt) {
  ASSERT_TRUE(apply_block_level(hive(), BlockLevel::deep).has_value());
  // Row 4 gets a type and a text that no level writes, so a removal that compared contents first
  // would leave it behind.
  ASSERT_TRUE(
      plant(hive(), row(4).key_path, row(4).value_name, ValueType::multi_sz, utf16le("other")));
  // The status comes back directly here, not inside an outcome that could hold an error.
  EXPECT_EQ(remove_block(hive()), (CopilotStatus{false, false, false, true}));
  for (int number = 1; number <= 12; ++number) {
    SCOPED_TRACE(row(number).value_name);
    EXPECT_FALSE(stored(number));
    EXPECT_TRUE(key_exists(hive(), row(number).key_path));
  }
}

// Level none ends in the same state as remove_block, but the status arrives inside an outcome, as
// for the other levels.
TEST_P(StoreOperations, LevelNoneRemovesTheBlock) {
  ASSERT_TRUE(apply_block_level(hive(), BlockLevel::deep).has_value());
  const auto outcome = apply_block_level(hive(), BlockLevel::none);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, (CopilotStatus{false, false, false, true}));
  for (int number = 1; number <= 12; ++number) EXPECT_FALSE(stored(number)) << number;
}

// Each level gives itself back; anything between the levels is none of them.
TEST_P(StoreOperations, LevelInForceIsExactlyOneLevelOrNone) {
  // Each level is laid over the one before. Deep comes last because the next step starts from it.
  for (const BlockLevel level : {BlockLevel::none, BlockLevel::standard, BlockLevel::deep}) {
    ASSERT_TRUE(apply_block_level(hive(), level).has_value());
    EXPECT_EQ(level_in_force(read_catalogue(hive())), level) << block_level_name(level);
  }
  // Eleven of the twelve rows still match, which is neither deep nor standard.
  delete_value(hive(), row(1).key_path, row(1).value_name);  // deep without row 1
  EXPECT_EQ(level_in_force(read_catalogue(hive())), std::nullopt);
  ASSERT_TRUE(apply_block_level(hive(), BlockLevel::standard).has_value());
  // Standard leaves rows 9 to 12 absent, so a single matching one puts the hive between the levels
  // again.
  ASSERT_TRUE(write_dword(hive(), row(10).key_path, row(10).value_name, 3));  // one deep row
  EXPECT_EQ(level_in_force(read_catalogue(hive())), std::nullopt);
  ASSERT_TRUE(remove_block(hive()).needs_restart);
  ASSERT_TRUE(write_dword(hive(), row(12).key_path, row(12).value_name, 3));  // a deep row alone
  // std::nullopt means that no level fits, whereas BlockLevel::none means that nothing blocks. Row
  // 12 at 3 still blocks telemetry, so none would be the wrong answer.
  EXPECT_EQ(level_in_force(read_catalogue(hive())), std::nullopt);
}

TEST_P(StoreOperations, RemoveBlockOnAnEmptyHiveCreatesNoKey) {
  // A restart is asked for although there was nothing to remove: the flag follows the call, not
  // what it changed.
  EXPECT_EQ(remove_block(hive()), (CopilotStatus{false, false, false, true}));
  for (const PolicySetting& setting : policy_catalogue) {
    EXPECT_FALSE(key_exists(hive(), setting.key_path)) << setting.key_path;
  }
}

TEST_P(StoreOperations, CallsFollowTheCatalogueOrder) {
  // Stands between the operation and this test's hive and notes the calls, so their order can be
  // checked and not just their result.
  RecordingHive recording(hive());
  std::vector<std::string> all_names;
  for (const PolicySetting& setting : policy_catalogue) {
    all_names.emplace_back(setting.value_name);
  }

  ASSERT_TRUE(apply_block_level(recording, BlockLevel::deep).has_value());
  EXPECT_EQ(recording.names_of("set"), all_names);
  EXPECT_TRUE(recording.names_of("delete").empty());

  // Cleared between the steps, so that each list holds the calls of one operation.
  recording.calls.clear();
  (void)read_status(recording);
  // Reading takes rows 1 to 8 in order, then the data rows 9 and 11, then the telemetry rows 10
  // and 12. It asks for all twelve, even where an earlier row has already settled the flag.
  std::vector<std::string> read_order(all_names.begin(), all_names.begin() + 8);
  for (const int number : {9, 11, 10, 12}) read_order.emplace_back(row(number).value_name);
  EXPECT_EQ(recording.names_of("query"), read_order);
  EXPECT_TRUE(recording.names_of("set").empty());

  recording.calls.clear();
  (void)remove_block(recording);
  EXPECT_EQ(recording.names_of("delete"), all_names);
  EXPECT_TRUE(recording.names_of("create").empty());
}

// Every key under Software\Policies refuses; the Office settings carry all three flags.
TEST_P(StoreOperations, DeepSucceedsWhenThePolicyKeysRefuseWrites) {
  if (rules() == nullptr) GTEST_SKIP() << "needs refusal rules";
  // A write creates the key and then sets the value, so both calls are refused.
  for (const auto operation : {HiveOperation::create_key, HiveOperation::set_value}) {
    rules()->refuse(operation, u"Software\\Policies");
  }
  const auto outcome = apply_block_level(hive(), BlockLevel::deep);
  ASSERT_TRUE(outcome.has_value());
  // Rows 4 to 8 still give ui, row 11 data and row 12 telemetry, so the five refused rows cost no
  // flag.
  EXPECT_EQ(outcome.value(), (CopilotStatus{true, true, true, true}));
  for (int number = 1; number <= 12; ++number) {
    const bool under_policies = number <= 3 || number == 9 || number == 10;
    EXPECT_EQ(stored(number).has_value(), !under_policies) << row(number).value_name;
  }
}

// Keys that exist already but refuse new values behave the same.
TEST_P(StoreOperations, DeepSucceedsWhenExistingPolicyKeysRefuseValues) {
  if (rules() == nullptr) GTEST_SKIP() << "needs refusal rules";
  // Deep followed by a removal leaves the keys in place without values, so a later write gets past
  // create_key and meets its refusal at set_value.
  ASSERT_TRUE(apply_block_level(hive(), BlockLevel::deep).has_value());
  (void)remove_block(hive());
  // The casing differs from the catalogue's, and the rule has to apply all the same.
  rules()->refuse(HiveOperation::set_value, u"software\\POLICIES");
  const auto outcome = apply_block_level(hive(), BlockLevel::deep);
  EXPECT_EQ(outcome.value(), (CopilotStatus{true, true, true, true}));
  EXPECT_FALSE(stored(1));
  EXPECT_FALSE(stored(10));
  EXPECT_TRUE(stored(12));
}

TEST_P(StoreOperations, EveryWriteRefusedFailsForEitherLevelAndLeavesTheDeepRows) {
  if (rules() == nullptr) GTEST_SKIP() << "needs refusal rules";
  for (const int number : {9, 10, 11, 12}) {
    // No level writes 7, so an overwrite with 2 or 3 would show as clearly as a deletion. This has
    // to come before the rules, which would refuse it.
    ASSERT_TRUE(write_dword(hive(), row(number).key_path, row(number).value_name, 7));
  }
  // Deletions stay allowed, so a "standard" that went on after failing would show.
  rules()->refuse(HiveOperation::create_key, u"Software");
  // The catalogue's paths all lie under Software, so not one write gets through.
  rules()->refuse(HiveOperation::set_value, u"Software");
  for (const auto level : {BlockLevel::standard, BlockLevel::deep}) {
    const auto outcome = apply_block_level(hive(), level);
    // Standard deletes the deep rows too, but not before a write has succeeded, so failing here
    // leaves them as they were.
    ASSERT_TRUE(!outcome.has_value());
    EXPECT_EQ(outcome.error().text,
              "Could not write any Copilot settings. Check your permissions.");
    for (const int number : {9, 10, 11, 12}) {
      EXPECT_EQ(read_dword(hive(), row(number).key_path, row(number).value_name), 7u);
    }
  }
}

TEST_P(StoreOperations, OneSuccessfulStandardWriteIsEnough) {
  if (rules() == nullptr) GTEST_SKIP() << "needs refusal rules";
  // Leaves only Software\Microsoft\Office\Common and its ClientTelemetry key writable:
  // rows 8 and 12.
  for (const auto operation : {HiveOperation::create_key, HiveOperation::set_value}) {
    rules()->refuse(operation, u"Software\\Policies");
    rules()->refuse(operation, u"Software\\Microsoft\\Office\\16.0");
  }
  const auto outcome = apply_block_level(hive(), BlockLevel::deep);
  ASSERT_TRUE(outcome.has_value());
  // Row 8 gives ui and is the one standard row that was written, which is enough for success. Row
  // 12 gives telemetry; data stays false because rows 9 and 11 were both refused.
  EXPECT_EQ(outcome.value(), (CopilotStatus{true, false, true, true}));
}

TEST_P(StoreOperations, UnreadableValuesDoNotMatch) {
  if (rules() == nullptr) GTEST_SKIP() << "needs refusal rules";
  ASSERT_TRUE(apply_block_level(hive(), BlockLevel::deep).has_value());
  // Hides rows 4 to 8, 11 and 12. Rows 1 to 3, 9 and 10 still give all three flags by themselves.
  rules()->refuse(HiveOperation::read, u"Software\\Microsoft");
  EXPECT_EQ(read_status(hive()), (CopilotStatus{true, true, true, false}));
  // Comes on top of the first rule, so no row can be read now. A refused read counts as no match
  // and is not reported as an error.
  rules()->refuse(HiveOperation::read, u"Software\\Policies");
  EXPECT_EQ(read_status(hive()), none);
}

INSTANTIATE_TEST_SUITE_P(AllHives, StoreOperations, ::testing::ValuesIn(hive_kinds()), kind_name);

// The hive compares names ignoring case; Office's spelling is held here letter for letter.
TEST(PolicyCatalogue, HoldsTheOfficeRowsExactly) {
  // A difference in length ends the test, since the loop indexes both tables with the same i.
  ASSERT_EQ(policy_catalogue.size(), office_rows.size());
  for (std::size_t i = 0; i < office_rows.size(); ++i) {
    const PolicySetting& setting = policy_catalogue[i];
    const OfficeRow& office = office_rows[i];
    SCOPED_TRACE(office.name);
    // This comparison minds case, so a wrong capital fails here even though the hive would find
    // the value.
    EXPECT_EQ(setting.key_path, office.key);
    EXPECT_EQ(setting.value_name, office.name);
    EXPECT_EQ(setting.level == SettingLevel::deep_only, office.deep_only);
    if (office.type == ValueType::sz) {
      // std::get throws when the variant holds the other type, so the kind is settled first.
      ASSERT_EQ(setting.kind(), SettingKind::text);
      // The catalogue keeps the text without its NUL, which the stored value does have.
      EXPECT_EQ(with_nul(std::get<std::string_view>(setting.blocking)), office.data);
    } else {
      ASSERT_EQ(setting.kind(), SettingKind::dword);
      const std::uint32_t n = std::get<std::uint32_t>(setting.blocking);
      // Splits n with the low byte first, as a dword is stored: 3 becomes {3, 0, 0, 0}.
      EXPECT_EQ((Bytes{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                       static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)}),
                office.data);
    }
  }
}

TEST(BlockLevelNames, OnlyTheExactWordsAreLevels) {
  for (const BlockLevel level : {BlockLevel::none, BlockLevel::standard, BlockLevel::deep}) {
    // This round trip would hold for misspelt names as well, so the words themselves are pinned
    // below.
    EXPECT_EQ(parse_block_level(block_level_name(level)), level);
  }
  EXPECT_EQ(parse_block_level("none"), BlockLevel::none);
  EXPECT_EQ(parse_block_level("standard"), BlockLevel::standard);
  EXPECT_EQ(parse_block_level("deep"), BlockLevel::deep);
  // Other casing, blanks, cut words and longer words give std::nullopt, not the level none. The
  // last entry states its length because a plain literal would end at the NUL and read as "deep".
  const std::string_view others[] = {"",
                                     "Deep",
                                     "DEEP",
                                     " deep",
                                     "deep ",
                                     "standar",
                                     "deeper",
                                     "None",
                                     "none ",
                                     "partial",
                                     std::string_view("deep\0", 5)};
  for (const std::string_view other : others) {
    EXPECT_EQ(parse_block_level(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace testing
}  // namespace ambrel::policy
