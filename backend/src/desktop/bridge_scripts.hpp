#pragma once
// The scripts that build the bridge object `window.__AMBREL__` in the page before any page
// script runs, and the name of the message channel they talk over. They are the same for
// every web-view backend; a backend supplies only the snippet that posts a message.

#include <string>
#include <string_view>

namespace ambrel::desktop {

// The web view's message channel that carries page calls to the shell. Messages and replies
// are JSON texts (bridge/message_protocol.hpp).
inline constexpr std::string_view message_channel_name = "ambrel";

// Defines `window.__AMBREL__` (a non-writable, non-configurable property) with its core
// section: `core.invoke(command, args = {})` returns a promise that resolves with the decoded
// JSON answer or rejects with the error text as a string. `args` may be a plain value (sent as
// JSON) or an ArrayBuffer / typed array (sent as raw bytes).
//
// The script knows no web view: `post_snippet` is a JavaScript expression, evaluated once in
// the page, that gives the transport, a function that posts one message text on the message
// channel and returns a promise of the reply text (bridge/message_protocol.hpp). When it
// gives anything but a function, the page gets no bridge object.
[[nodiscard]] std::string core_bridge_script(std::string_view post_snippet);

// The core script over this build's web-view backend (its backend_post_snippet()).
[[nodiscard]] std::string core_bridge_script();

// The transport of WebView2's message channel: chrome.webview.postMessage of a numbered
// envelope one way, its "message" event the other. The Windows backend's post snippet; here,
// outside the backend, so that every build can print it for the page tests.
[[nodiscard]] std::string webview2_post_snippet();

// Adds the opener section (`openUrl`, `openPath`, `revealItemInDir`) when the bridge object
// exists, and hands clicks on web, mail and telephone links that would open a new window (or
// are Ctrl/Shift-clicked) to `openUrl`.
[[nodiscard]] std::string_view opener_bridge_script();

}  // namespace ambrel::desktop
