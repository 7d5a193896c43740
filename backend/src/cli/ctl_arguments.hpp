#pragma once
// The command line of ambrelctl, read into a request before the hive is touched, so that a
// usage error never changes anything.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/command_handler.hpp"
#include "policy/block_levels.hpp"

namespace ambrel::cli {

struct HelpRequest {};
struct VersionRequest {};
struct StatusRequest {
  bool as_json = false;
};
struct BlockRequest {
  policy::BlockLevel level;
};
struct UnblockRequest {};
struct AuditRequest {
  bool as_json = false;
};
struct CheckRequest {
  policy::BlockLevel level;
  bool quiet = false;
};
struct ExportRequest {
  policy::BlockLevel level;
  std::string file;
  bool force = false;
};
// export current FILE: the twelve values exactly as the hive holds them now.
struct ExportCurrentRequest {
  std::string file;
  bool force = false;
};
// import FILE: sets and deletes the twelve values as a .reg file gives them.
struct ImportRequest {
  std::string file;
};
struct CallRequest {
  std::string command;
  ArgumentPayload arguments;
};

using Operation = std::variant<HelpRequest, VersionRequest, StatusRequest, BlockRequest,
                               UnblockRequest, AuditRequest, CheckRequest, ExportRequest,
                               CallRequest, ExportCurrentRequest, ImportRequest>;

struct Request {
  Operation operation;
  std::optional<std::string> hive_file;  // --hive FILE, where the build offers it
  bool allow_service_account = false;    // --allow-service-account
};

// A usage error: what was wrong, in plain English.
struct UsageError {
  std::string message;
};

// The request the arguments (without the program name) ask for, or what is wrong with them.
[[nodiscard]] std::variant<Request, UsageError> parse_arguments(
    const std::vector<std::string>& arguments);

// The usage text, exit statuses included, ending with a line feed.
[[nodiscard]] std::string usage_text();

}  // namespace ambrel::cli
