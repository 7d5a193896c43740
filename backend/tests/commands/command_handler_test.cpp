/*
 * Drives the page's commands through the handler as the bridge would, with a name and a payload,
 * and compares the whole answer text. The fixture stacks three parts: a test hive that holds the
 * values, a recording hive that notes the calls passing through it, and the handler on top. Tests
 * of refused or unknown calls use the recording to show that the hive was not reached. Preparation
 * goes straight to the test hive, so it does not show up in that recording. Several tests depend
 * on the order of their calls, since each command sees the state left by the one before.
 */
#include "commands/command_handler.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "policy/block_levels.hpp"
#include "recording_hive.hpp"
#include "test_hives.hpp"

namespace ambrel::bridge {

// Lets GoogleTest print an answer in readable form when a comparison fails. It is found by
// argument-dependent lookup, so it has to stand in this namespace and outside the unnamed one. An
// answer that is not Resolved is taken to be Rejected, and std::get throws if it is neither.
void PrintTo(const CommandAnswer& answer, std::ostream* os) {
  if (const auto* resolved = std::get_if<bridge::Resolved>(&answer)) {
    *os << "Resolved(" << resolved->json << ")";
  } else {
    *os << "Rejected(" << std::get<bridge::Rejected>(answer).message << ")";
  }
}
// The comparison of variants first checks that both hold the same alternative and then needs this
// operator for it. A Resolved and a Rejected with the same text are therefore unequal.
bool operator==(const bridge::Resolved& a, const bridge::Resolved& b) {
  return a.json == b.json;
}
bool operator==(const bridge::Rejected& a, const bridge::Rejected& b) {
  return a.message == b.message;
}

}  // namespace ambrel::bridge

namespace ambrel::commands {

namespace {

using hive::testing::RecordingHive;
using nlohmann::json;

// Expected answers are compared as text, so the order of the members and the missing spaces are
// part of what is tested.
const std::string all_false =
    R"({"uiBlocked":false,"dataBlocked":false,"telemetryBlocked":false,"needsRestart":false})";
// Differs from the text above only in needsRestart, which is true in the answer to a change and
// false in a plain status query.
const std::string cleared_with_restart =
    R"({"uiBlocked":false,"dataBlocked":false,"telemetryBlocked":false,"needsRestart":true})";
const std::string all_true =
    R"({"uiBlocked":true,"dataBlocked":true,"telemetryBlocked":true,"needsRestart":true})";

// The handler over a fresh hive of the build's own kind, through a recording hive.
class CommandHandlerTest : public ::testing::Test {
 protected:
  // Removes the keys of all catalogue rows, so each test starts without any block. It runs again
  // as TearDown, so nothing stays behind in a hive that outlives the test.
  void SetUp() override {
    for (const auto& setting : policy::policy_catalogue) {
      test_hive_->erase_tree(setting.key_path);
    }
  }
  void TearDown() override { SetUp(); }

  // The outer optional is empty when the handler does not know the name; a known command with bad
  // arguments gives a Rejected instead.
  std::optional<bridge::CommandAnswer> call(std::string_view name,
                                            const bridge::ArgumentPayload& payload) {
    return handler_(name, payload);
  }
  // The hive saw no call at all.
  void expect_store_untouched() { EXPECT_TRUE(recording_.calls.empty()); }
  // Null when this kind of hive cannot be told to refuse operations; a test that needs refusals
  // must check for that and skip.
  hive::testing::TestHive* rules() {
    return test_hive_->takes_refusal_rules() ? test_hive_.get() : nullptr;
  }

  // The order of these three members matters: each is built from the one before it, and C++
  // initialises members in the order of declaration and destroys them in reverse.
  std::unique_ptr<hive::testing::TestHive> test_hive_ = hive::testing::hive_kinds()[0].make();
  RecordingHive recording_{test_hive_->hive()};
  bridge::CommandHandler handler_ = commands::make_command_handler(recording_);
};

const std::vector<bridge::ArgumentPayload> assorted_payloads = {
    json::object(),      json{{"level", "deep"}},
    json::array({1, 2}), json(nullptr),
    json("deep"),        bridge::RawBytes{{'d', 'e', 'e', 'p'}},
};

TEST_F(CommandHandlerTest, GetPlatformAnswersTheSameWhateverTheArguments) {
  for (const bridge::ArgumentPayload& payload : assorted_payloads) {
    EXPECT_EQ(call("get_platform", payload),
              bridge::CommandAnswer(
                  bridge::Resolved{std::string("\"") + AMBREL_EXPECTED_PLATFORM + "\""}));
  }
  expect_store_untouched();
}

TEST_F(CommandHandlerTest, StatusGoesOutCompactInMemberOrder) {
  EXPECT_EQ(call("get_copilot_status", json::object()),
            bridge::CommandAnswer(bridge::Resolved{all_false}));
  EXPECT_EQ(call("set_copilot_blocked", json{{"level", "deep"}}),
            bridge::CommandAnswer(bridge::Resolved{all_true}));
  // Going from deep to standard also lifts what only deep blocks: data and telemetry turn false
  // again while the user interface stays blocked.
  EXPECT_EQ(
      call("set_copilot_blocked", json{{"level", "standard"}}),
      bridge::CommandAnswer(bridge::Resolved{
          R"({"uiBlocked":true,"dataBlocked":false,"telemetryBlocked":false,"needsRestart":true})"}));
  EXPECT_EQ(call("unblock_copilot", json::object()),
            bridge::CommandAnswer(bridge::Resolved{cleared_with_restart}));
}

TEST_F(CommandHandlerTest, OtherLevelTextsAreRefusedWordForWordWithoutTouchingTheStore) {
  // Only the exact lower-case words pass, with no trimming. The message repeats the text
  // unchanged, including a line break, a NUL and UTF-8 bytes. The NUL needs the explicit length 5,
  // as the constructor would otherwise stop before it.
  const std::vector<std::string> refused = {"none",  // unblock_copilot removes a block
                                            "Deep",
                                            "DEEP",
                                            "Standard",
                                            " deep",
                                            "deep ",
                                            "",
                                            "shallow",
                                            "say \"deep\"\nplease",
                                            std::string("deep\0", 5),
                                            "d\xC3\xA9\x65p"};
  for (const std::string& level : refused) {
    EXPECT_EQ(call("set_copilot_blocked", json{{"level", level}}),
              bridge::CommandAnswer(bridge::Rejected{"Invalid block level: " + level +
                                                     ". Use 'standard' or 'deep'."}));
  }
  expect_store_untouched();
}

struct ArgumentErrorCase {
  const char* name;
  bridge::ArgumentPayload payload;
  std::string message;
};

const std::string prefix = "invalid argument `level` for command `set_copilot_blocked`: ";
const std::string missing = prefix + "missing required key `level`";

TEST_F(CommandHandlerTest, ArgumentErrorsNameTheMemberAndTheCommand) {
  // The key is matched exactly, so "Level" and "levels" count as missing, and so does any payload
  // that is JSON but not an object. A level of another type is not converted; the message names
  // the type found.
  const std::vector<ArgumentErrorCase> cases = {
      {"no arguments", json::object(), missing},
      {"member spelled Level", json{{"Level", "deep"}}, missing},
      {"other member only", json{{"levels", "deep"}}, missing},
      {"array", json::array({"deep"}), missing},
      {"bare string", json("deep"), missing},
      {"null arguments", json(nullptr), missing},
      {"number level", json{{"level", 1}}, prefix + "expected a string, found number"},
      {"boolean level", json{{"level", true}}, prefix + "expected a string, found boolean"},
      {"null level", json{{"level", nullptr}}, prefix + "expected a string, found null"},
      {"array level", json{{"level", json::array({"deep"})}},
       prefix + "expected a string, found array"},
      {"object level", json{{"level", json{{"level", "deep"}}}},
       prefix + "expected a string, found object"},
      {"raw bytes", bridge::RawBytes{{'d', 'e', 'e', 'p'}},
       prefix + "expected a value for key `level`, but raw bytes were sent"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("set_copilot_blocked", c.payload),
              bridge::CommandAnswer(bridge::Rejected{c.message}))
        << c.name;
  }
  expect_store_untouched();
}

TEST_F(CommandHandlerTest, FurtherMembersAreIgnored) {
  // "Level" holds a number here, which would be an error under the right key; as an extra member
  // it is not looked at.
  EXPECT_EQ(call("set_copilot_blocked", json{{"level", "deep"}, {"force", true}, {"Level", 1}}),
            bridge::CommandAnswer(bridge::Resolved{all_true}));
}

TEST_F(CommandHandlerTest, CommandsWithoutArgumentsIgnoreWhateverCame) {
  ASSERT_EQ(call("set_copilot_blocked", json{{"level", "deep"}}),
            bridge::CommandAnswer(bridge::Resolved{all_true}));
  for (const bridge::ArgumentPayload& payload : assorted_payloads) {
    EXPECT_EQ(
        call("get_copilot_status", payload),
        bridge::CommandAnswer(bridge::Resolved{
            R"({"uiBlocked":true,"dataBlocked":true,"telemetryBlocked":true,"needsRestart":false})"}));
  }
  // Only the first pass has a block to remove. The later ones still succeed and still report
  // needsRestart as true.
  for (const bridge::ArgumentPayload& payload : assorted_payloads) {
    EXPECT_EQ(call("unblock_copilot", payload),
              bridge::CommandAnswer(bridge::Resolved{cleared_with_restart}));
  }
}

TEST(PageCommands, AreTheFourCommandsOfThePage) {
  std::vector<std::string_view> names;
  for (const PageCommand& command : page_commands) names.push_back(command.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"get_platform", "get_copilot_status",
                                                  "set_copilot_blocked", "unblock_copilot"}));
}

TEST_F(CommandHandlerTest, EveryCommandOfTheTableIsHandled) {
  for (const PageCommand& command : page_commands) {
    // Checks only that the name is known; the answer itself may be of either kind.
    EXPECT_TRUE(call(command.name, json{{"level", "deep"}}).has_value()) << command.name;
  }
}

// Near misses of each command's name, and names of no command at all.
std::vector<std::string> near_misses() {
  std::vector<std::string> names = {"", "get", "getPlatform", "Get_platform"};
  for (const PageCommand& command : page_commands) {
    const std::string name(command.name);
    std::string upper = name;
    // std::toupper is undefined for negative values other than EOF, so the character goes through
    // unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Variants that a loose comparison could accept: other case, added spaces, one character more
    // or less, and a trailing NUL that a comparison of C strings would miss.
    names.insert(names.end(),
                 {upper, name + " ", " " + name, name + "x", name + "_",
                  name.substr(0, name.size() - 1), name + std::string(1, '\0'), name + "\n"});
  }
  return names;
}

TEST_F(CommandHandlerTest, OnlyExactNamesAreHandled) {
  for (const std::string& name : near_misses()) {
    EXPECT_EQ(call(name, json::object()), std::nullopt) << name;
  }
  expect_store_untouched();
  // The name is put in unchanged, so its own trailing space and the one from the sentence stand
  // side by side.
  EXPECT_EQ(bridge::command_not_found_text("get_platform "), "Command get_platform  not found");
  EXPECT_EQ(bridge::command_not_found_text("GET_PLATFORM"), "Command GET_PLATFORM not found");
  EXPECT_EQ(bridge::command_not_found_text(""), "Command  not found");
}

TEST_F(CommandHandlerTest, AFailedApplyIsRejectedAndTheStatusShowsTheRegistry) {
  if (rules() == nullptr) GTEST_SKIP() << "needs refusal rules";
  ASSERT_EQ(call("set_copilot_blocked", json{{"level", "deep"}}),
            bridge::CommandAnswer(bridge::Resolved{all_true}));
  // Removes the rows shared by both levels behind the handler's back, which leaves only those that
  // deep adds.
  for (const auto& setting : policy::policy_catalogue) {
    if (setting.level == policy::SettingLevel::both) {
      policy::delete_value(test_hive_->hive(), setting.key_path, setting.value_name);
    }
  }
  // Set only now, because the deep block above still had to be written.
  rules()->refuse(hive::sim::HiveOperation::set_value, u"Software");
  EXPECT_EQ(call("set_copilot_blocked", json{{"level", "standard"}}),
            bridge::CommandAnswer(
                bridge::Rejected{"Could not write any Copilot settings. Check your permissions."}));
  // The status is read from the hive and not from the last request: the user interface shows as
  // unblocked because its rows were deleted, and the failed standard block did not lift what deep
  // had set.
  EXPECT_EQ(
      call("get_copilot_status", json::object()),
      bridge::CommandAnswer(bridge::Resolved{
          R"({"uiBlocked":false,"dataBlocked":true,"telemetryBlocked":true,"needsRestart":false})"}));
}

}  // namespace
}  // namespace ambrel::commands
