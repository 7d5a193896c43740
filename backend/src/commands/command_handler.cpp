#include "commands/command_handler.hpp"

#include <exception>
#include <utility>

#include "bridge/invoke_args.hpp"
#include "commands/status_json.hpp"
#include "policy/block_levels.hpp"
#include "policy/store_operation.hpp"

namespace ambrel::commands {
namespace {

using policy::CopilotStatus;

constexpr std::string_view platform_name = AMBREL_PLATFORM_NAME;

bridge::CommandAnswer answer(const CopilotStatus& status) {
  return bridge::Resolved{status_json(status).dump()};
}

bridge::CommandAnswer answer(const Result<CopilotStatus>& outcome) {
  if (outcome) return answer(*outcome);
  return bridge::Rejected{outcome.error().text};
}

std::string invalid_level_text(std::string_view level) {
  std::string text = "Invalid block level: ";
  text.append(level).append(". Use 'standard' or 'deep'.");
  return text;
}

// Runs one store command under the user's operation lock; a lock not had in time, changes
// that could not be stored, or the operation's own failure (which stores nothing) reject the
// call with their text.
template <class Work>
bridge::CommandAnswer in_store_operation(hive::Hive& hive, Work&& work) {
  return answer(Result<CopilotStatus>(policy::run_store_operation(hive, std::forward<Work>(work))));
}

bridge::CommandAnswer get_platform(hive::Hive& /*hive*/,
                                   const bridge::ArgumentPayload& /*payload*/) {
  return bridge::Resolved{nlohmann::json(platform_name).dump()};
}

bridge::CommandAnswer get_copilot_status(hive::Hive& hive,
                                         const bridge::ArgumentPayload& /*payload*/) {
  return in_store_operation(hive, [&] { return policy::read_status(hive); });
}

bridge::CommandAnswer set_copilot_blocked(hive::Hive& hive,
                                          const bridge::ArgumentPayload& payload) {
  auto level_text = bridge::read_text_argument(
      payload, {bridge::ArgumentSite::Kind::command, "set_copilot_blocked"}, "level");
  if (auto* rejected = std::get_if<bridge::Rejected>(&level_text)) return std::move(*rejected);
  const std::string& text = std::get<std::string>(level_text);
  // The page applies a block; it removes one with unblock_copilot, never by the level "none".
  const auto level = policy::parse_block_level(text);
  if (!level || *level == policy::BlockLevel::none)
    return bridge::Rejected{invalid_level_text(text)};
  return in_store_operation(hive, [&] { return policy::apply_block_level(hive, *level); });
}

bridge::CommandAnswer unblock_copilot(hive::Hive& hive,
                                      const bridge::ArgumentPayload& /*payload*/) {
  auto removed = policy::run_store_operation(hive, [&] { return policy::remove_block(hive); });
  // Removing the block cannot fail, but a hive file may not take the deletions (a full disk).
  // The status read within the operation is what it would have held; the answer is what the
  // file holds, read afresh.
  if (const auto fault = hive.fault(); !removed && fault && !fault->unreadable) {
    auto standing = policy::run_store_operation(hive, [&] { return policy::read_status(hive); });
    if (standing) standing->needs_restart = true;
    return answer(standing);
  }
  return answer(removed);
}

std::optional<bridge::CommandAnswer> dispatch(hive::Hive& hive, std::string_view name,
                                              const bridge::ArgumentPayload& payload) {
  for (const PageCommand& command : page_commands) {
    if (command.name == name) return command.run(hive, payload);
  }
  return std::nullopt;
}

}  // namespace

const std::array<PageCommand, 4> page_commands = {{
    {"get_platform", get_platform},
    {"get_copilot_status", get_copilot_status},
    {"set_copilot_blocked", set_copilot_blocked},
    {"unblock_copilot", unblock_copilot},
}};

bridge::CommandHandler make_command_handler(hive::Hive& hive) {
  return [&hive](std::string_view name,
                 const bridge::ArgumentPayload& payload) -> std::optional<bridge::CommandAnswer> {
    // Nothing may escape to the shell; running out of memory is the only way to get here.
    try {
      return dispatch(hive, name, payload);
    } catch (const std::exception& failure) {
      return bridge::Rejected{std::string("Internal error: ") + failure.what()};
    }
  };
}

}  // namespace ambrel::commands
