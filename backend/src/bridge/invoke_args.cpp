#include "bridge/invoke_args.hpp"

#include <cmath>
#include <limits>

namespace ambrel::bridge {
namespace {

Rejected argument_error(std::string_view operation, std::string_view key, std::string_view why) {
  return Rejected{"invalid args `" + std::string(key) + "` for operation `" +
                  std::string(operation) + "`: " + std::string(why)};
}

const nlohmann::json* find_member(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

std::variant<std::string, Rejected> read_text_member(const nlohmann::json& args,
                                                     std::string_view operation,
                                                     std::string_view key) {
  const nlohmann::json* member = find_member(args, key);
  if (member == nullptr) return argument_error(operation, key, "missing required key");
  if (!member->is_string()) {
    return argument_error(operation, key,
                          std::string("expected a string, found ") + member->type_name());
  }
  return member->get<std::string>();
}

std::variant<int, Rejected> read_int_member(const nlohmann::json& args, std::string_view operation,
                                            std::string_view key) {
  const nlohmann::json* member = find_member(args, key);
  if (member == nullptr) return argument_error(operation, key, "missing required key");
  if (!member->is_number()) {
    return argument_error(operation, key,
                          std::string("expected a number, found ") + member->type_name());
  }
  const double value = member->get<double>();
  if (std::trunc(value) != value || value < std::numeric_limits<int>::min() ||
      value > std::numeric_limits<int>::max()) {
    return argument_error(operation, key, "expected a whole number within range");
  }
  return static_cast<int>(value);
}

}  // namespace ambrel::bridge
