#pragma once
// The command line of ambrelctl, read into a request before the hive is touched, so that a
// usage error never changes anything.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lib/command_handler.hpp"
#include "policy/block_levels.hpp"

namespace ambrel::cli {

struct StatusRequest {
  bool as_json = false;
};
struct BlockRequest {
  policy::BlockLevel level;
};
struct UnblockRequest {};
struct AuditRequest {};
struct CallRequest {
  std::string command;
  ArgumentPayload arguments;
};

using Operation =
    std::variant<StatusRequest, BlockRequest, UnblockRequest, AuditRequest, CallRequest>;

struct Request {
  Operation operation;
  std::optional<std::string> hive_file;  // --hive FILE, where the build offers it
};

// A usage error: what was wrong, in plain English.
struct UsageError {
  std::string message;
};

// The request the arguments (without the program name) ask for, or what is wrong with them.
[[nodiscard]] std::variant<Request, UsageError> parse_arguments(
    const std::vector<std::string>& arguments);

// The short usage text, ending with a line feed.
[[nodiscard]] std::string usage_text();

}  // namespace ambrel::cli
