/*
 * Turns the words after the program name into a Request, or into a UsageError saying what is wrong
 * with them. split goes over the words once, setting options apart from arguments and consuming
 * the program-wide options; parse_operation then settles help, version, the command's name and its
 * options, in that order; parse_command hands the arguments to the command's own checks. The first
 * error found ends the parse and is what parse_arguments returns.
 */
#include "cli/line/ctl_arguments.hpp"

#include <algorithm>
#include <array>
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

// The command line split into its options and the other words (the arguments), in order.
struct Split {
  // Views into the words given to split, so they are good only while that vector is unchanged.
  std::vector<std::string_view> options;  // each as given, "--json"; --hive and its FILE apart
  Words arguments;                        // the command first
  std::optional<std::string> hive_file;
  bool allow_service_account = false;
  bool help = false;
  bool version = false;
};

// The options each command takes, besides the program's own.
struct CommandOptions {
  std::string_view command;
  std::array<std::string_view, 3> options;
};
// Shorter lists are padded with empty views, which match nothing because split stores only options
// of two characters or more. A command added here also needs its own branch in parse_command,
// which takes whatever is left for call.
constexpr std::array<CommandOptions, 8> command_options = {{
    {"status", {"--json"}},
    {"block", {"--strict"}},
    {"unblock", {"--strict"}},
    {"check", {"--quiet", "--json", "--strict"}},
    {"audit", {"--json"}},
    {"export", {"--force"}},
    {"import", {"--strict"}},
    {"call", {}},
}};

// Null means no such command. help is not in the table, so parse_operation looks for it before
// asking here.
const CommandOptions* options_of(std::string_view command) {
  for (const CommandOptions& entry : command_options) {
    if (entry.command == command) return &entry;
  }
  return nullptr;
}

bool takes(const CommandOptions& command, std::string_view option) {
  return std::find(command.options.begin(), command.options.end(), option) != command.options.end();
}

bool asks_for_help(std::string_view word) {
#ifdef _WIN32
  if (word == "/?") return true;
#endif
  return word == "--help" || word == "-h";
}

// A lone "-" is an argument, since export takes it for standard output; "/?" has no dash and
// counts only through asks_for_help.
bool is_option(std::string_view word) {
  return (word.size() > 1 && word.front() == '-') || asks_for_help(word);
}

UsageError usage_error(std::string message, std::string_view command = {}) {
  return UsageError{std::move(message), std::string(command)};
}

// Takes the program's own options out of `given` and leaves the command's for later, so that
// each is judged once the command is known. After `call COMMAND` nothing is an option: its
// JSON-ARGS may be any text.
std::variant<Split, UsageError> split(const Words& given) {
  Split split;
  bool options_ended = false;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const std::string& word = given[i];
    // Judged afresh for each word: in `call get_platform --help` the arguments already hold two
    // words at --help, which becomes JSON-ARGS, while in `call --help` they hold one, and help is
    // asked for.
    const bool in_call = !split.arguments.empty() && split.arguments[0] == "call";
    const bool call_named = in_call && split.arguments.size() > 1;
    if (options_ended || call_named || !is_option(word)) {
      split.arguments.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    // "--hive=FILE": the name before the first "=".
    std::size_t name_length = 0;
    while (name_length < word.size() && word[name_length] != '=') ++name_length;
    const std::string_view name(word.data(), name_length);
    if (name == "--hive") {
      if (!hive_option_offered) return usage_error("--hive is not available on Windows");
      if (split.hive_file) return usage_error("--hive was given twice");
      // For "--hive=" the name is 6 long and the word 7, so substr starts right at the end and
      // gives an empty string, refused below.
      if (name.size() < word.size()) {
        split.hive_file = word.substr(name.size() + 1);
      } else if (i + 1 < given.size()) {
        // The next word is FILE even if it looks like an option; moving i past it keeps the loop
        // from reading it again.
        split.hive_file = given[++i];
      } else {
        return usage_error("--hive needs a FILE");
      }
      if (split.hive_file->empty()) return usage_error("--hive needs a FILE");
      continue;
    }
    // Comes before the remaining names are looked at, so "--json=1" and an unknown "--frob=1" get
    // the same message.
    if (name.size() < word.size()) {
      return usage_error(std::string(name) + " takes no value");
    }
    if (asks_for_help(word)) {
      split.help = true;
    } else if (word == "--version" || word == "-V") {
      split.version = true;
    } else if (word == "--allow-service-account") {
      split.allow_service_account = true;
    } else {
      split.options.push_back(word);
    }
  }
  return split;
}

// What a command's word count says is wrong, or nothing.
std::optional<UsageError> expect_arguments(const Words& words, std::size_t count,
                                           std::string_view what) {
  // words[0] is the command, so the size is at least 1 and the subtraction cannot wrap.
  if (words.size() - 1 == count) return std::nullopt;
  const std::string& command = words[0];
  // For `block standard deep` count is 1 and two words follow the command, so words[2], "deep", is
  // the first one too many and is the one quoted.
  if (words.size() - 1 > count) {
    return usage_error(command + " takes " + std::string(what) + ", not '" + words[count + 1] + "'",
                       command);
  }
  return usage_error(command + " needs " + std::string(what), command);
}

bool has(const std::vector<std::string_view>& options, std::string_view option) {
  return std::find(options.begin(), options.end(), option) != options.end();
}

Parsed parse_block(const Words& words, bool strict) {
  if (auto wrong = expect_arguments(words, 1, "one level: standard or deep")) return *wrong;
  // unblock removes the block; "block none" is no way to say it.
  const auto level = policy::parse_block_level(words[1]);
  if (!level || *level == policy::BlockLevel::none) {
    return usage_error("unknown block level '" + words[1] + "': use standard or deep", "block");
  }
  return BlockRequest{*level, strict};
}

Parsed parse_check(const Words& words, const std::vector<std::string_view>& options) {
  if (auto wrong = expect_arguments(words, 1, "one state: none, standard or deep")) return *wrong;
  const auto level = policy::parse_block_level(words[1]);
  if (!level) {
    return usage_error("unknown state '" + words[1] + "': use none, standard or deep", "check");
  }
  // The values follow the order of CheckRequest's fields; three of them are bools, so a swapped
  // pair would still compile.
  return CheckRequest{*level, has(options, "--quiet"), has(options, "--strict"),
                      has(options, "--json")};
}

Parsed parse_export(const Words& words, bool force) {
  if (auto wrong =
          expect_arguments(words, 2, "a state (none, standard, deep or current) and a FILE")) {
    return *wrong;
  }
  const std::string& file = words[2];
  if (file.empty()) return usage_error("export needs a FILE, not an empty name", "export");
  // Looked at before the levels because it is no level: it becomes a request that reads the hive,
  // while the fixed states need none. The last {} leaves guarded empty for the program to fill in.
  if (words[1] == "current") return ExportCurrentRequest{file, force, {}};
  const auto level = policy::parse_block_level(words[1]);
  if (!level) {
    return usage_error("unknown state '" + words[1] + "': use none, standard, deep or current",
                       "export");
  }
  return ExportRequest{*level, file, force, {}};
}

Parsed parse_import(const Words& words, bool strict) {
  if (auto wrong = expect_arguments(words, 1, "one FILE")) return *wrong;
  if (words[1].empty()) return usage_error("import needs a FILE, not an empty name", "import");
  return ImportRequest{words[1], strict};
}

// Counts its words itself, since JSON-ARGS may be left out and expect_arguments knows only exact
// counts. COMMAND is passed on without checking that it exists.
Parsed parse_call(const Words& words) {
  if (words.size() < 2) return usage_error("call needs a COMMAND", "call");
  if (words.size() > 3) {
    return usage_error("call takes a COMMAND and one JSON-ARGS, not '" + words[3] + "'", "call");
  }
  CallRequest call{words[1], nlohmann::json::object()};
  if (words.size() == 3) {
    // With exceptions off, bad text gives a discarded value to test for rather than a throw. Valid
    // JSON of a kind other than an object is passed on too.
    auto arguments = nlohmann::json::parse(words[2], nullptr, /*allow_exceptions=*/false);
    if (arguments.is_discarded()) return usage_error("JSON-ARGS is not valid JSON", "call");
    call.arguments = std::move(arguments);
  }
  return call;
}

// Needs words[0] to be in command_options and the options already accepted for it; parse_operation
// sees to both, so the last line can take the one remaining verb for call.
Parsed parse_command(const Words& words, const std::vector<std::string_view>& options) {
  const std::string& verb = words[0];
  const auto flag = [&](std::string_view option) { return has(options, option); };
  if (verb == "status") {
    if (auto wrong = expect_arguments(words, 0, "no argument")) return *wrong;
    return StatusRequest{flag("--json")};
  }
  if (verb == "block") return parse_block(words, flag("--strict"));
  if (verb == "unblock") {
    if (auto wrong = expect_arguments(words, 0, "no argument")) return *wrong;
    return UnblockRequest{flag("--strict")};
  }
  if (verb == "audit") {
    if (auto wrong = expect_arguments(words, 0, "no argument")) return *wrong;
    return AuditRequest{flag("--json")};
  }
  if (verb == "check") return parse_check(words, options);
  if (verb == "export") return parse_export(words, flag("--force"));
  if (verb == "import") return parse_import(words, flag("--strict"));
  return parse_call(words);
}

// help [COMMAND]: the help of ambrelctl, or of one command.
Parsed parse_help(const Words& words) {
  if (words.size() > 2) return usage_error("help takes one COMMAND, not '" + words[2] + "'");
  if (words.size() == 1) return HelpRequest{};
  if (!options_of(words[1])) return usage_error("unknown command '" + words[1] + "'");
  return HelpRequest{words[1]};
}

Parsed parse_operation(const Split& split) {
  const Words& words = split.arguments;
  if (!words.empty() && words[0] == "help") {
    if (!split.options.empty()) {
      return usage_error("unknown option '" + std::string(split.options[0]) + "'");
    }
    return parse_help(words);
  }
  const CommandOptions* command = words.empty() ? nullptr : options_of(words[0]);
  if (!words.empty() && !command) return usage_error("unknown command '" + words[0] + "'");
  // Help and the version answer whatever else the line holds, as long as it names no unknown
  // command: "block --help" is block's help, even without its level.
  if (split.help) return HelpRequest{command ? words[0] : std::string()};
  if (split.version) return VersionRequest{};
  for (const std::string_view option : split.options) {
    if (command && takes(*command, option)) continue;
    // An option of some other command gets a clearer message: `block --json` says --json is not an
    // option of block, while `block --frob` and a bare `--json` are unknown options.
    const bool known =
        std::any_of(command_options.begin(), command_options.end(),
                    [&](const CommandOptions& entry) { return takes(entry, option); });
    if (command && known) {
      return usage_error(std::string(option) + " is not an option of " + words[0], words[0]);
    }
    return usage_error("unknown option '" + std::string(option) + "'",
                       command ? std::string_view(words[0]) : std::string_view());
  }
  if (!command) return usage_error("no command given");
  return parse_command(words, split.options);
}

}  // namespace

std::variant<Request, UsageError> parse_arguments(const std::vector<std::string>& arguments) {
  auto split_line = split(arguments);
  if (auto* error = std::get_if<UsageError>(&split_line)) return std::move(*error);
  Split& words = std::get<Split>(split_line);
  Parsed operation = parse_operation(words);
  if (auto* error = std::get_if<UsageError>(&operation)) return std::move(*error);
  return Request{std::get<Operation>(std::move(operation)), std::move(words.hive_file),
                 words.allow_service_account};
}

HiveUse hive_use(const Operation& operation) {
  // hive_use is a static member of each request, so the answer hangs on the type alone: `call
  // get_platform` counts as a change like any other call.
  return std::visit([](const auto& request) { return request.hive_use; }, operation);
}

std::string usage_hint(const UsageError& error) {
  if (error.command.empty()) return "Run 'ambrelctl --help' for usage.";
  return "Run 'ambrelctl " + error.command + " --help' for usage.";
}

}  // namespace ambrel::cli
