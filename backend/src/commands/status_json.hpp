#pragma once
// The status as the page reads it. Its JSON names are spelled here and nowhere else.

#include <nlohmann/json.hpp>

#include "policy/block_levels.hpp"

namespace ambrel::commands {

// {"uiBlocked":…,"dataBlocked":…,"telemetryBlocked":…,"needsRestart":…}, in this order; a
// caller may add members after them (ambrelctl's status --json adds "level").
[[nodiscard]] nlohmann::ordered_json status_json(const policy::CopilotStatus& status);

}  // namespace ambrel::commands
