/*
 * Turns the status flags into an ordered JSON object, whose members keep the order in which they
 * are assigned.
 */
#include "commands/status_json.hpp"

namespace ambrel::commands {

nlohmann::ordered_json status_json(const policy::CopilotStatus& status) {
  nlohmann::ordered_json object;
  object["uiBlocked"] = status.ui_blocked;
  object["dataBlocked"] = status.data_blocked;
  object["telemetryBlocked"] = status.telemetry_blocked;
  object["needsRestart"] = status.needs_restart;
  return object;
}

}  // namespace ambrel::commands
