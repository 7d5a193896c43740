// Input: the command name, a NUL byte, then the argument bytes. Arguments that parse as JSON
// are passed as JSON, anything else as raw bytes, as the shell would.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "commands/command_handler.hpp"
#include "hive/sim/simulated_hive.hpp"
#include "policy/block_levels.hpp"

namespace {

bool is_status_json(const std::string& text) {
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  return parsed.is_object() && parsed.size() == 4 && parsed["uiBlocked"].is_boolean() &&
         parsed["needsRestart"].is_boolean();
}

bool is_page_command(std::string_view name) {
  return std::ranges::any_of(
      ambrel::commands::page_commands,
      [&](const ambrel::commands::PageCommand& command) { return command.name == name; });
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* end = data + size;
  const auto* split = std::find(data, end, std::uint8_t{0});
  const std::string name(data, split);
  const std::uint8_t* argument_bytes = split == end ? end : split + 1;

  ambrel::bridge::ArgumentPayload payload = ambrel::bridge::RawBytes{{argument_bytes, end}};
  auto parsed = nlohmann::json::parse(argument_bytes, end, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded()) payload = std::move(parsed);

  ambrel::hive::sim::SimulatedHive hive;
  const auto answer = ambrel::commands::make_command_handler(hive)(name, payload);
  check(answer.has_value() == is_page_command(name));
  if (!answer) return 0;
  if (const auto* resolved = std::get_if<ambrel::bridge::Resolved>(&*answer)) {
    check(name == "get_platform" || is_status_json(resolved->json));
    return 0;
  }
  // Only the level command can be refused; an in-memory hive never refuses a write.
  const auto& message = std::get<ambrel::bridge::Rejected>(*answer).message;
  check(name == "set_copilot_blocked" && message != ambrel::policy::could_not_write_text);
  return 0;
}
