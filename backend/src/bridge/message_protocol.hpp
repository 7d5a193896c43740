#pragma once
// The bridge's message channel, seen from the program: how a page call is read, whether its
// document belongs to the page origin, and how the answer is written back. It works on texts
// and addresses only, so any web-view backend answers its channel through it.
//
// A message is a JSON text: {"command": NAME, "json": ARGS} or {"command": NAME, "raw":
// [BYTE, ...]}. A reply is a JSON text, {"ok": true, "value": VALUE} or {"ok": false,
// "error": TEXT}; the bridge script parses it in the page, so VALUE reaches the page with its
// members in the order the command handler wrote them.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/call_contract.hpp"

namespace ambrel::bridge {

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

// True when `document_address` is a document of `page_origin` (e.g. "ambrel://localhost"):
// the same scheme and host, letter case aside, with no port, user or other host, followed by
// the end, "/", "?" or "#". Every other address, an empty one included, is another origin's.
[[nodiscard]] bool is_page_origin_document(std::string_view document_address,
                                           std::string_view page_origin);

}  // namespace ambrel::bridge
