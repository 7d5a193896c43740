#pragma once
// The bridge's message channel, seen from the program: how a page call is read, who made it,
// whether that caller may make it at all, and how the answer is written back. It works on
// texts and addresses only, so any web-view backend answers its channel through it.
//
// A message is a JSON text: {"command": NAME, "json": ARGS} or {"command": NAME, "raw":
// [BYTE, ...]}. A reply is a JSON text, {"ok": true, "value": VALUE} or {"ok": false,
// "error": TEXT}; the bridge script parses it in the page, so VALUE reaches the page with its
// members in the order the command handler wrote them.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/invoke_router.hpp"
#include "desktop/window_host.hpp"
#include "lib/command_handler.hpp"
#include "shell/permissions.hpp"

namespace ambrel::desktop {

// One page call as the bridge script sent it.
struct PageCall {
  std::string command;
  ArgumentPayload args;  // an empty JSON object when the message carried no arguments
};

// Reads one message of the channel. `text` is nullopt when the page posted something other
// than a text. A message that is not a JSON object with a text member "command", or whose
// "raw" member is not an array of bytes (whole numbers 0 to 255), is rejected.
[[nodiscard]] std::variant<PageCall, Rejected> read_page_call(std::optional<std::string_view> text);

// The reply text for `answer`. A resolved value is written as it is; an error text that is
// not valid UTF-8 has its bad bytes replaced, so the reply is always valid JSON.
[[nodiscard]] std::string reply_text(const CommandAnswer& answer);

// local when `document_address` is a document of `page_origin` (e.g. "ambrel://localhost"):
// the same scheme and host, letter case aside, with no port, user or other host, followed by
// the end, "/", "?" or "#". Every other address, an empty one included, is remote.
[[nodiscard]] shell::CallerOrigin caller_origin(std::string_view document_address,
                                                std::string_view page_origin);

// The refusal of a call that `origin` may not make: the program's own commands are answered
// only for the program's own page, as the shell's operations are. nullopt when the call may
// go on to the router (which checks the shell's operations against the permission set).
[[nodiscard]] std::optional<Rejected> refuse_foreign_caller(std::string_view command,
                                                            shell::CallerOrigin origin);

// The whole channel for one message: reads it, judges its caller by `document_address` (the
// address of the document that posted it), routes it through `router` for `window` and gives
// the reply text. Never throws; answers exactly once.
[[nodiscard]] std::string answer_page_message(std::optional<std::string_view> text,
                                              std::string_view document_address,
                                              std::string_view page_origin, InvokeRouter& router,
                                              WindowHost& window) noexcept;

}  // namespace ambrel::desktop
