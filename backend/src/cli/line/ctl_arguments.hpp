#pragma once
// The command line of ambrelctl, read into a request before the hive is touched, so that a
// usage error never changes anything.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/operations/ctl_files.hpp"
#include "commands/command_handler.hpp"
#include "policy/block_levels.hpp"

namespace ambrel::cli {

// What an operation does with the hive: nothing (ambrelctl opens none), reads the twelve
// values, or may change them. Each request says which; one that does not, does not compile.
enum class HiveUse { none, reads, changes };

// help [COMMAND], --help, -h (and /? on Windows); after a command, that command's help.
struct HelpRequest {
  static constexpr HiveUse hive_use = HiveUse::none;
  std::string command;  // empty: the help of ambrelctl as a whole
};
struct VersionRequest {
  static constexpr HiveUse hive_use = HiveUse::none;
};
struct StatusRequest {
  static constexpr HiveUse hive_use = HiveUse::reads;
  bool as_json = false;
};
struct BlockRequest {
  static constexpr HiveUse hive_use = HiveUse::changes;
  policy::BlockLevel level;
  bool strict = false;
};
struct UnblockRequest {
  static constexpr HiveUse hive_use = HiveUse::changes;
  bool strict = false;
};
struct AuditRequest {
  static constexpr HiveUse hive_use = HiveUse::reads;
  bool as_json = false;
};
struct CheckRequest {
  static constexpr HiveUse hive_use = HiveUse::reads;
  policy::BlockLevel level;
  bool quiet = false;
  bool strict = false;
  bool as_json = false;
};
// export none|standard|deep FILE: a fixed file, written without the hive. FILE "-" is
// standard output.
struct ExportRequest {
  static constexpr HiveUse hive_use = HiveUse::none;
  policy::BlockLevel level;
  std::string file;
  bool force = false;
  // The hive's file and its lock file, which the program fills in once it knows its hive;
  // empty where the hive is no file of ours (the Windows registry).
  GuardedFiles guarded{};
};
// export current FILE: the twelve values exactly as the hive holds them now.
struct ExportCurrentRequest {
  static constexpr HiveUse hive_use = HiveUse::reads;
  std::string file;
  bool force = false;
  // The hive's file and its lock file, which the program fills in once it knows its hive;
  // empty where the hive is no file of ours (the Windows registry).
  GuardedFiles guarded{};
};
// import FILE: sets and deletes the twelve values as a .reg file gives them.
struct ImportRequest {
  static constexpr HiveUse hive_use = HiveUse::changes;
  std::string file;
  bool strict = false;
};
struct CallRequest {
  static constexpr HiveUse hive_use = HiveUse::changes;
  std::string command;
  bridge::ArgumentPayload arguments;
};

using Operation = std::variant<HelpRequest, VersionRequest, StatusRequest, BlockRequest,
                               UnblockRequest, AuditRequest, CheckRequest, ExportRequest,
                               CallRequest, ExportCurrentRequest, ImportRequest>;

// What `operation` does with the hive.
[[nodiscard]] HiveUse hive_use(const Operation& operation);

// A set of lambdas, one for each request, to visit an Operation with: std::visit does not
// compile while a request has none.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

struct Request {
  Operation operation;
  std::optional<std::string> hive_file;  // --hive FILE, where the build offers it
  bool allow_service_account = false;    // --allow-service-account
};

// A usage error: what was wrong, in plain English, and the command it was about (empty when
// no command was recognised), so that the hint names that command's help.
struct UsageError {
  std::string message;
  std::string command;
};

// The request the arguments (without the program name) ask for, or what is wrong with them.
// Options are words that begin with "-" (except "-" alone, standard output for export): the
// program's own (--hive FILE or --hive=FILE where the build offers it,
// --allow-service-account, --help/-h, --version/-V) anywhere, and the command's own anywhere
// after it; "--" ends the options. Every word after `call COMMAND` is the call's own.
[[nodiscard]] std::variant<Request, UsageError> parse_arguments(
    const std::vector<std::string>& arguments);

// The help of ambrelctl as a whole (`command` empty) or of one command, every line within 80
// columns, ending with a line feed.
[[nodiscard]] std::string help_text(std::string_view command = {});

// The line under a usage error that says where to read more:
// "Run 'ambrelctl --help' for usage." or "Run 'ambrelctl block --help' for usage.".
[[nodiscard]] std::string usage_hint(const UsageError& error);

}  // namespace ambrel::cli
