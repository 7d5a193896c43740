#pragma once
// The back end's one entry point from the page: the four commands by name.

#include <array>
#include <string_view>

#include "bridge/call_contract.hpp"

namespace ambrel::hive {
class Hive;
}

namespace ambrel::commands {

// One of the page's commands: its name, exactly as the page sends it, and what answers it on
// the hive from the arguments as the page sent them.
struct PageCommand {
  std::string_view name;
  bridge::CommandAnswer (*run)(hive::Hive& hive, const bridge::ArgumentPayload& payload);
};

// The program's commands: get_platform, get_copilot_status, set_copilot_blocked and
// unblock_copilot. The handler handles these names and no other.
extern const std::array<PageCommand, 4> page_commands;

// The command handler over `hive`, which must outlive it.
[[nodiscard]] bridge::CommandHandler make_command_handler(hive::Hive& hive);

}  // namespace ambrel::commands
