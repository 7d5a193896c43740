#pragma once
// Reading the members of a shell operation's argument object.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/call_contract.hpp"

namespace ambrel::bridge {

// The text member `key` of `args`, or a Rejected whose text names the member and the
// operation and says what was wrong (missing, not a string, not an object at all).
[[nodiscard]] std::variant<std::string, Rejected> read_text_member(const nlohmann::json& args,
                                                                   std::string_view operation,
                                                                   std::string_view key);

// The integer member `key` of `args` (a JSON number with no fraction, within int), or a
// Rejected naming the member and the operation.
[[nodiscard]] std::variant<int, Rejected> read_int_member(const nlohmann::json& args,
                                                          std::string_view operation,
                                                          std::string_view key);

}  // namespace ambrel::bridge
