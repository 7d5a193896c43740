#include "bridge/invoke_args.hpp"

#include <cmath>
#include <limits>

namespace ambrel::bridge {
namespace {

Rejected argument_error(ArgumentSite site, std::string_view key, std::string_view why) {
  std::string text;
  if (site.kind == ArgumentSite::Kind::command) {
    text.append("invalid argument `").append(key).append("` for command `");
  } else {
    text.append("invalid args `").append(key).append("` for operation `");
  }
  text.append(site.call).append("`: ").append(why);
  return Rejected{std::move(text)};
}

Rejected missing_key(ArgumentSite site, std::string_view key) {
  if (site.kind == ArgumentSite::Kind::command) {
    return argument_error(site, key, "missing required key `" + std::string(key) + "`");
  }
  return argument_error(site, key, "missing required key");
}

const nlohmann::json* find_member(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::variant<std::string, Rejected> read_text(const nlohmann::json& args, ArgumentSite site,
                                              std::string_view key) {
  const nlohmann::json* member = find_member(args, key);
  if (member == nullptr) return missing_key(site, key);
  if (!member->is_string()) {
    return argument_error(site, key,
                          std::string("expected a string, found ") + member->type_name());
  }
  return member->get<std::string>();
}

}  // namespace

std::variant<std::string, Rejected> read_text_argument(const ArgumentPayload& payload,
                                                       ArgumentSite site, std::string_view key) {
  if (std::holds_alternative<RawBytes>(payload)) {
    return argument_error(
        site, key, "expected a value for key `" + std::string(key) + "`, but raw bytes were sent");
  }
  return read_text(std::get<nlohmann::json>(payload), site, key);
}

std::variant<std::string, Rejected> read_text_member(const nlohmann::json& args,
                                                     std::string_view operation,
                                                     std::string_view key) {
  return read_text(args, {ArgumentSite::Kind::operation, operation}, key);
}

std::variant<int, Rejected> read_int_member(const nlohmann::json& args, std::string_view operation,
                                            std::string_view key) {
  const ArgumentSite site{ArgumentSite::Kind::operation, operation};
  const nlohmann::json* member = find_member(args, key);
  if (member == nullptr) return missing_key(site, key);
  if (!member->is_number()) {
    return argument_error(site, key,
                          std::string("expected a number, found ") + member->type_name());
  }
  const double value = member->get<double>();
  if (std::trunc(value) != value || value < std::numeric_limits<int>::min() ||
      value > std::numeric_limits<int>::max()) {
    return argument_error(site, key, "expected a whole number within range");
  }
  return static_cast<int>(value);
}

}  // namespace ambrel::bridge
