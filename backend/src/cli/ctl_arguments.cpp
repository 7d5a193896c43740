#include "cli/ctl_arguments.hpp"

#include <string_view>

namespace ambrel::cli {
namespace {

#ifdef AMBREL_CTL_HIVE_OPTION
constexpr bool hive_option_offered = true;
#else
constexpr bool hive_option_offered = false;
#endif

using Words = std::vector<std::string>;
using Parsed = std::variant<Operation, UsageError>;

Parsed expect_count(const Words& words, std::size_t count, Operation operation) {
  if (words.size() != count) return UsageError{"wrong number of arguments for " + words[0]};
  return operation;
}

Parsed parse_status(const Words& words) {
  if (words.size() == 1) return StatusRequest{};
  if (words.size() == 2 && words[1] == "--json") return StatusRequest{true};
  return UsageError{"status takes only --json"};
}

Parsed parse_block(const Words& words) {
  if (words.size() != 2) return UsageError{"block needs one level: standard or deep"};
  const auto level = policy::parse_block_level(words[1]);
  if (!level) return UsageError{"unknown block level '" + words[1] + "': use standard or deep"};
  return BlockRequest{*level};
}

Parsed parse_call(const Words& words) {
  if (words.size() < 2 || words.size() > 3) return UsageError{"call needs COMMAND [JSON-ARGS]"};
  CallRequest call{words[1], nlohmann::json::object()};
  if (words.size() == 3) {
    auto arguments = nlohmann::json::parse(words[2], nullptr, /*allow_exceptions=*/false);
    if (arguments.is_discarded()) return UsageError{"JSON-ARGS is not valid JSON"};
    call.arguments = std::move(arguments);
  }
  return call;
}

Parsed parse_operation(const Words& words) {
  if (words.empty()) return UsageError{"no command given"};
  const std::string_view verb = words[0];
  if (verb == "status") return parse_status(words);
  if (verb == "block") return parse_block(words);
  if (verb == "unblock") return expect_count(words, 1, UnblockRequest{});
  if (verb == "audit") return expect_count(words, 1, AuditRequest{});
  if (verb == "call") return parse_call(words);
  return UsageError{"unknown command '" + words[0] + "'"};
}

}  // namespace

std::variant<Request, UsageError> parse_arguments(const std::vector<std::string>& arguments) {
  Words words;
  std::optional<std::string> hive_file;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // After `call` every word belongs to the command, so that JSON-ARGS may be any text.
    const bool in_call = !words.empty() && words[0] == "call";
    if (in_call || arguments[i] != "--hive") {
      words.push_back(arguments[i]);
      continue;
    }
    if (!hive_option_offered) return UsageError{"--hive is not available on Windows"};
    if (i + 1 == arguments.size() || hive_file) return UsageError{"--hive needs one FILE"};
    hive_file = arguments[++i];
  }
  Parsed operation = parse_operation(words);
  if (auto* error = std::get_if<UsageError>(&operation)) return std::move(*error);
  return Request{std::get<Operation>(std::move(operation)), std::move(hive_file)};
}

std::string usage_text() {
  std::string text = hive_option_offered ? "usage: ambrelctl [--hive FILE] COMMAND\n"
                                         : "usage: ambrelctl COMMAND\n";
  text +=
      "  status [--json]        which Copilot blocks are in force\n"
      "  block standard|deep    apply a block level\n"
      "  unblock                remove the block\n"
      "  audit                  show each policy value as the registry holds it\n"
      "  call COMMAND [JSON-ARGS]  run one back-end command as the page would\n";
  if (hive_option_offered) {
    text += "  --hive FILE            the simulated hive's file (before call's arguments)\n";
  }
  text += "exit status: 0 success, 1 operation failed, 2 usage error\n";
  return text;
}

}  // namespace ambrel::cli
