#pragma once
// The command handler the program runs with: the four commands over the current user's hive.

#include "bridge/call_contract.hpp"

namespace ambrel::commands {

// Opens the current user's hive (the registry on Windows, the simulated hive file elsewhere)
// and returns the command handler over it; the handler keeps the hive for as long as it, or
// a copy of it, lives. A store operation of the window waits for another process's only briefly
// (hive::window_operation_wait), then answers that the store is busy.
[[nodiscard]] bridge::CommandHandler make_default_command_handler();

}  // namespace ambrel::commands
