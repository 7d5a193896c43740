/*
 * Turns one posted text into one reply text. The message is parsed into a command and its
 * arguments, the caller is classed as local or remote from the document's address, and only then
 * does the call reach the router, whose answer is written back as JSON. No state is kept between
 * messages, and a failure at any step still ends in a reply.
 */
#include "desktop/message_protocol.hpp"

#include <cstdint>
#include <exception>
#include <utility>

#include "shell/shell_operations.hpp"
#include "shell/url_scope.hpp"

namespace ambrel::desktop {
namespace {

Rejected malformed() {
  return Rejected{"the page call is malformed"};
}

// An empty array gives empty bytes, which is a valid payload. One bad element rejects the whole
// array: 255 passes, while 256, -1, 1.0 and "1" do not.
std::optional<RawBytes> read_raw_bytes(const nlohmann::json& raw) {
  if (!raw.is_array()) return std::nullopt;
  RawBytes bytes;
  bytes.bytes.reserve(raw.size());
  for (const auto& byte : raw) {
    // The type test must come first, because get() throws on an element that is not a number.
    if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) return std::nullopt;
    bytes.bytes.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
  }
  return bytes;
}

// Written out rather than using tolower, so the result does not depend on the process locale.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::variant<PageCall, Rejected> read_page_call(std::optional<std::string_view> text) {
  if (!text) return Rejected{"the page call is not a text"};
  // The last argument turns parse exceptions off; bad JSON comes back as a discarded value
  // instead.
  auto json = nlohmann::json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return malformed();
  const auto command = json.find("command");
  if (command == json.end() || !command->is_string()) return malformed();

  PageCall call{command->get<std::string>(), nlohmann::json::object()};
  // "raw" wins when a message has both members. A "raw" of null counts as present and is
  // malformed, not as missing.
  if (const auto raw = json.find("raw"); raw != json.end()) {
    std::optional<RawBytes> bytes = read_raw_bytes(*raw);
    if (!bytes) return malformed();
    call.args = std::move(*bytes);
  } else if (const auto args = json.find("json"); args != json.end()) {
    call.args = std::move(*args);
  }
  return call;
}

std::string reply_text(const CommandAnswer& answer) {
  if (const auto* value = std::get_if<Resolved>(&answer)) {
    // The handler's own text, spliced in as written: re-encoding it would lose its order.
    return R"({"ok":true,"value":)" + value->json + "}";
  }
  // Going through a JSON string escapes quotes and control characters in the message. The replace
  // handler is needed because dump() by default throws on invalid UTF-8, and the caller would lose
  // the actual error text.
  const nlohmann::json error = std::get<Rejected>(answer).message;
  return R"({"ok":false,"error":)" +
         error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

shell::CallerOrigin caller_origin(std::string_view document_address, std::string_view page_origin) {
  if (page_origin.empty() || document_address.size() < page_origin.size()) {
    return shell::CallerOrigin::remote;
  }
  if (!equal_ignoring_ascii_case(document_address.substr(0, page_origin.size()), page_origin)) {
    return shell::CallerOrigin::remote;
  }
  // The origin must end where the address's host ends: "ambrel://localhost.example/" or
  // "ambrel://localhost:81/" are other origins.
  const std::string_view rest = document_address.substr(page_origin.size());
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
    return shell::CallerOrigin::local;
  }
  return shell::CallerOrigin::remote;
}

std::optional<Rejected> refuse_foreign_caller(std::string_view command,
                                              shell::CallerOrigin origin) {
  if (origin == shell::CallerOrigin::local) return std::nullopt;
  // The shell's operations carry their own grants, all for the local origin; the router
  // refuses them with its own text.
  if (shell::names_shell_operation(command)) return std::nullopt;
  // The name comes from the page, so it is escaped before it goes into the text.
  return Rejected{"The page is not allowed to use the command \"" +
                  shell::escape_for_display(command) + "\"."};
}

std::string answer_page_message(std::optional<std::string_view> text,
                                std::string_view document_address, std::string_view page_origin,
                                InvokeRouter& router, WindowHost& window) noexcept {
  try {
    auto call = read_page_call(text);
    if (auto* rejected = std::get_if<Rejected>(&call)) return reply_text(*rejected);
    // These names refer into `call`, which must stay alive until the router has answered.
    auto& [command, args] = std::get<PageCall>(call);
    const shell::CallerOrigin origin = caller_origin(document_address, page_origin);
    if (auto refused = refuse_foreign_caller(command, origin)) return reply_text(*refused);
    return reply_text(router.route(command, args, window, origin));
  } catch (...) {
    // A fixed literal, so this reply needs no JSON encoding that could fail again.
    return R"({"ok":false,"error":"the shell could not answer the call"})";
  }
}

}  // namespace ambrel::desktop
