#include "commands/default_handler.hpp"

#include <memory>
#include <utility>

#include "commands/command_handler.hpp"
#include "policy/hive.hpp"

namespace ambrel {

CommandHandler make_default_command_handler() {
  std::shared_ptr<policy::Hive> hive =
      policy::open_current_user_hive(policy::window_operation_wait);
  return
      [hive, handler = make_command_handler(*hive)](
          std::string_view name, const ArgumentPayload& payload) { return handler(name, payload); };
}

}  // namespace ambrel
