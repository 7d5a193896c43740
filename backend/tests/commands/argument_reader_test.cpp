// The one reader of JSON call arguments: the same checks for a command's argument and for a
// shell operation's, each rejection worded as its kind of call words it.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "bridge/invoke_args.hpp"

namespace ambrel::bridge {
namespace {

using Kind = ArgumentSite::Kind;

// One call with a "level" argument and its expected result. The same text field serves both
// outcomes, and the flag tells whether it is the value read or the full message of the rejection.
struct TextCase {
  const char* name;
  bridge::ArgumentPayload payload;
  Kind kind;
  std::string expected;  // the text read, or the rejection's text
  bool rejected;
};

// The two kinds of call word their rejections differently: a command says "argument" and repeats
// the key after "missing required key", an operation says "args" and does not.
const std::string command_prefix = "invalid argument `level` for command `set_copilot_blocked`: ";
const std::string operation_prefix = "invalid args `level` for operation `plugin:x|y`: ";

// Pairs the same situations for both kinds of call. A payload that is JSON but not an object is
// reported as a missing key, while raw bytes have a message of their own.
std::vector<TextCase> text_cases() {
  using nlohmann::json;
  return {
      {"CommandText", json{{"level", "deep"}}, Kind::command, "deep", false},
      {"OperationText", json{{"level", "deep"}}, Kind::operation, "deep", false},
      {"CommandMissing", json::object(), Kind::command,
       command_prefix + "missing required key `level`", true},
      {"OperationMissing", json::object(), Kind::operation,
       operation_prefix + "missing required key", true},
      {"CommandNotAnObject", json::array({"level"}), Kind::command,
       command_prefix + "missing required key `level`", true},
      {"OperationNotAnObject", json("level"), Kind::operation,
       operation_prefix + "missing required key", true},
      {"CommandNumber", json{{"level", 2}}, Kind::command,
       command_prefix + "expected a string, found number", true},
      {"OperationNull", json{{"level", nullptr}}, Kind::operation,
       operation_prefix + "expected a string, found null", true},
      {"CommandRawBytes", bridge::RawBytes{{'d', 'e', 'e', 'p'}}, Kind::command,
       command_prefix + "expected a value for key `level`, but raw bytes were sent", true},
      {"OperationRawBytes", bridge::RawBytes{{1, 2}}, Kind::operation,
       operation_prefix + "expected a value for key `level`, but raw bytes were sent", true},
  };
}

TEST(ArgumentReader, TextArgumentsOfBothKindsOfCall) {
  for (const TextCase& c : text_cases()) {
    SCOPED_TRACE(c.name);
    // The site supplies the name that the message quotes, so it has to match the name in the
    // prefix for its kind.
    const ArgumentSite site{c.kind, c.kind == Kind::command ? "set_copilot_blocked" : "plugin:x|y"};
    const auto read = read_text_argument(c.payload, site, "level");
    if (c.rejected) {
      ASSERT_TRUE(std::holds_alternative<bridge::Rejected>(read));
      EXPECT_EQ(std::get<bridge::Rejected>(read).message, c.expected);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(read));
      EXPECT_EQ(std::get<std::string>(read), c.expected);
    }
    // The shell's own entry point reads a JSON object the same way.
    if (c.kind == Kind::operation && std::holds_alternative<nlohmann::json>(c.payload)) {
      const auto member =
          read_text_member(std::get<nlohmann::json>(c.payload), "plugin:x|y", "level");
      // Compares only which alternative came back, value or rejection; the texts have been checked
      // above.
      EXPECT_EQ(member.index(), read.index());
    }
  }
}

TEST(ArgumentReader, IntegerMembersAreWholeNumbersWithinRange) {
  using nlohmann::json;
  const std::string prefix = "invalid args `width` for operation `resize`: ";
  // An int as the expected value means that the read succeeds with it; a string is the whole
  // message of the expected rejection.
  struct Case {
    json args;
    std::variant<int, std::string> expected;
  };
  const std::vector<Case> cases = {
      {json{{"width", 380}}, 380},
      {json{{"width", -5}}, -5},
      {json{{"width", 380.0}}, 380},
      {json{{"width", 380.5}}, prefix + "expected a whole number within range"},
      {json{{"width", 3e10}}, prefix + "expected a whole number within range"},
      {json{{"width", "380"}}, prefix + "expected a number, found string"},
      {json::object(), prefix + "missing required key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto read = read_int_member(c.args, "resize", "width");
    if (const auto* number = std::get_if<int>(&c.expected)) {
      ASSERT_TRUE(std::holds_alternative<int>(read));
      EXPECT_EQ(std::get<int>(read), *number);
    } else {
      ASSERT_TRUE(std::holds_alternative<bridge::Rejected>(read));
      EXPECT_EQ(std::get<bridge::Rejected>(read).message, std::get<std::string>(c.expected));
    }
  }
}

}  // namespace
}  // namespace ambrel::bridge
