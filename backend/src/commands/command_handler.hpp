#pragma once
// The back end's one entry point from the page: the four commands by name.

#include "bridge/call_contract.hpp"

namespace ambrel::hive {
class Hive;
}

namespace ambrel {

// The command handler over `hive`, which must outlive it.
[[nodiscard]] CommandHandler make_command_handler(hive::Hive& hive);

}  // namespace ambrel
