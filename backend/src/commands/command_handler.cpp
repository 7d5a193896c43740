#include "commands/command_handler.hpp"

#include <exception>
#include <utility>

#include "policy/block_levels.hpp"
#include "policy/store_operation.hpp"

namespace ambrel {
namespace {

using policy::CopilotStatus;

constexpr std::string_view platform_name = AMBREL_PLATFORM_NAME;

// A string argument, or the text the call is rejected with.
using ArgumentRead = std::variant<std::string, Rejected>;

std::string argument_error_prefix(std::string_view command, std::string_view member) {
  std::string text = "invalid argument `";
  text.append(member).append("` for command `").append(command).append("`: ");
  return text;
}

// The shell's argument reader: the member `member` of the call's arguments as a text.
ArgumentRead read_string_argument(std::string_view command, std::string_view member,
                                  const ArgumentPayload& payload) {
  std::string error = argument_error_prefix(command, member);
  if (std::holds_alternative<RawBytes>(payload)) {
    error.append("expected a value for key `").append(member).append("`, but raw bytes were sent");
    return Rejected{std::move(error)};
  }
  const auto& arguments = std::get<nlohmann::json>(payload);
  const auto found = arguments.is_object() ? arguments.find(member) : arguments.end();
  if (!arguments.is_object() || found == arguments.end()) {
    error.append("missing required key `").append(member).append("`");
    return Rejected{std::move(error)};
  }
  if (!found->is_string()) {
    error.append("expected a string, found ").append(found->type_name());
    return Rejected{std::move(error)};
  }
  return found->get<std::string>();
}

std::string to_json(const CopilotStatus& status) {
  nlohmann::ordered_json object;
  object["uiBlocked"] = status.uiBlocked;
  object["dataBlocked"] = status.dataBlocked;
  object["telemetryBlocked"] = status.telemetryBlocked;
  object["needsRestart"] = status.needsRestart;
  return object.dump();
}

CommandAnswer answer(const CopilotStatus& status) {
  return Resolved{to_json(status)};
}

CommandAnswer answer(const policy::ApplyOutcome& outcome) {
  if (const auto* status = std::get_if<CopilotStatus>(&outcome)) return answer(*status);
  return Rejected{std::get<std::string>(outcome)};
}

std::string invalid_level_text(std::string_view level) {
  std::string text = "Invalid block level: ";
  text.append(level).append(". Use 'standard' or 'deep'.");
  return text;
}

// Runs one store command under the user's operation lock; a lock not had in time, or changes
// that could not be stored, reject the call with their text.
template <class Work>
CommandAnswer in_store_operation(policy::Hive& hive, Work&& work) {
  auto outcome = policy::run_store_operation(hive, std::forward<Work>(work));
  if (auto* failure = std::get_if<policy::OperationFailure>(&outcome)) {
    return Rejected{std::move(failure->text)};
  }
  return std::get<CommandAnswer>(std::move(outcome));
}

CommandAnswer set_copilot_blocked(policy::Hive& hive, const ArgumentPayload& payload) {
  ArgumentRead level_text = read_string_argument("set_copilot_blocked", "level", payload);
  if (auto* rejected = std::get_if<Rejected>(&level_text)) return std::move(*rejected);
  const std::string& text = std::get<std::string>(level_text);
  const auto level = policy::parse_block_level(text);
  if (!level) return Rejected{invalid_level_text(text)};
  return in_store_operation(hive, [&] { return answer(policy::apply_block_level(hive, *level)); });
}

std::optional<CommandAnswer> dispatch(policy::Hive& hive, std::string_view name,
                                      const ArgumentPayload& payload) {
  if (name == "get_platform") return Resolved{nlohmann::json(platform_name).dump()};
  if (name == "get_copilot_status") {
    return in_store_operation(hive, [&] { return answer(policy::read_status(hive)); });
  }
  if (name == "set_copilot_blocked") return set_copilot_blocked(hive, payload);
  if (name == "unblock_copilot") {
    return in_store_operation(hive, [&] { return answer(policy::remove_block(hive)); });
  }
  return std::nullopt;
}

}  // namespace

CommandHandler make_command_handler(policy::Hive& hive) {
  return [&hive](std::string_view name,
                 const ArgumentPayload& payload) -> std::optional<CommandAnswer> {
    // Nothing may escape to the shell; running out of memory is the only way to get here.
    try {
      return dispatch(hive, name, payload);
    } catch (const std::exception& failure) {
      return Rejected{std::string("Internal error: ") + failure.what()};
    }
  };
}

}  // namespace ambrel
