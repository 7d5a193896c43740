/*
 * Joins the current user's hive and the command handler over it into one callable.
 */
#include "commands/default_handler.hpp"

#include <memory>
#include <utility>

#include "commands/command_handler.hpp"
#include "hive/hive.hpp"

namespace ambrel::commands {

bridge::CommandHandler make_default_command_handler() {
  std::shared_ptr<hive::Hive> hive = hive::open_current_user_hive(hive::window_operation_wait);
  // The inner handler only refers to the hive; the captured shared_ptr keeps it alive.
  return [hive, handler = make_command_handler(*hive)](std::string_view name,
                                                       const bridge::ArgumentPayload& payload) {
    return handler(name, payload);
  };
}

}  // namespace ambrel::commands
