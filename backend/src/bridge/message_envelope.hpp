#pragma once
// Page calls over a channel that has no replies of its own (WebView2's postMessage goes one
// way in each direction): each message text of message_protocol.hpp travels in an envelope
// that numbers it, and its reply comes back in an envelope with the same number, so that the
// bridge script can resolve the right promise.
//
//   page -> program  {"id": N, "message": "<message text>"}
//   program -> page  {"id": N, "reply": "<reply text>"}
//
// N is whatever JSON number the page chose; the program sends it back as it came.

#include <optional>
#include <string>
#include <string_view>

namespace ambrel::bridge {

struct Envelope {
  std::string id;                      // the number, as the JSON text the page wrote
  std::optional<std::string> message;  // nullopt when the envelope carries no text
};

// Reads an envelope. nullopt when `text` is not a JSON object with a numeric "id": such a
// message has nobody to answer and is dropped. A "message" member that is missing or not a
// text gives an envelope without message (answered with the malformed-call rejection).
[[nodiscard]] std::optional<Envelope> read_envelope(std::string_view text);

// The envelope that carries `reply_text` back for `id`.
[[nodiscard]] std::string envelope_reply(std::string_view id, std::string_view reply_text);

}  // namespace ambrel::bridge
