#pragma once
// The one reader of a call's JSON arguments, for the program's commands and for the shell's
// own operations alike. The two kinds of call word their rejections differently (the page and
// the tests know both wordings), so the reader takes the call's kind; what it checks is the
// same.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/call_contract.hpp"

namespace ambrel::bridge {

// Which call an argument belongs to, for the wording of its rejection.
struct ArgumentSite {
  enum class Kind {
    command,    // "invalid argument `level` for command `set_copilot_blocked`: ..."
    operation,  // "invalid args `url` for operation `plugin:opener|open_url`: ..."
  };
  Kind kind;
  std::string_view call;  // the command's or operation's name
};

// The text member `key` of the payload's JSON object, or a Rejected whose text names the
// member and the call and says what was wrong (raw bytes, not an object, missing, not a
// string).
[[nodiscard]] std::variant<std::string, Rejected> read_text_argument(const ArgumentPayload& payload,
                                                                     ArgumentSite site,
                                                                     std::string_view key);

// The text member `key` of a shell operation's `args`, by read_text_argument.
[[nodiscard]] std::variant<std::string, Rejected> read_text_member(const nlohmann::json& args,
                                                                   std::string_view operation,
                                                                   std::string_view key);

// The integer member `key` of a shell operation's `args` (a JSON number with no fraction,
// within int), or a Rejected naming the member and the operation.
[[nodiscard]] std::variant<int, Rejected> read_int_member(const nlohmann::json& args,
                                                          std::string_view operation,
                                                          std::string_view key);

}  // namespace ambrel::bridge
