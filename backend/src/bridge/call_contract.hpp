#pragma once
// The call contract between the page and the program: what a call carries, how it is
// answered, and the handler that answers the program's own commands.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ambrel::bridge {

// Arguments that came as bytes rather than as a JSON value.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};

// What the page passed with a command: a JSON value (an empty object when it passed
// nothing) or raw bytes.
using ArgumentPayload = std::variant<nlohmann::json, RawBytes>;

// A call answered with a value: the value's compact JSON text.
struct Resolved {
  std::string json;
};

// A call answered with an error: the plain English text the page shows.
struct Rejected {
  std::string message;
};

using CommandAnswer = std::variant<Resolved, Rejected>;

// Runs one command to completion on the calling thread. Answers exactly once, or returns
// nullopt when the name is none of the program's commands (the shell then rejects the call
// with "Command NAME not found").
using CommandHandler =
    std::function<std::optional<CommandAnswer>(std::string_view name, const ArgumentPayload&)>;

// The text the shell rejects an unhandled call with.
[[nodiscard]] std::string command_not_found_text(std::string_view name);

}  // namespace ambrel::bridge
