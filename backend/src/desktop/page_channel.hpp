#pragma once
// The page's message channel as the shell answers it: who made a call, whether that caller
// may make it at all, and the whole round from message text to reply text.

#include <optional>
#include <string>
#include <string_view>

#include "bridge/call_contract.hpp"
#include "desktop/invoke_router.hpp"
#include "desktop/window_host.hpp"
#include "web/permissions.hpp"

namespace ambrel::desktop {

// local when `document_address` is a document of `page_origin` (e.g. "ambrel://localhost"), by
// the rule of bridge::is_page_origin_document (bridge/message_protocol.hpp); remote otherwise.
[[nodiscard]] web::CallerOrigin caller_origin(std::string_view document_address,
                                              std::string_view page_origin);

// The refusal of a call that `origin` may not make: the program's own commands are answered
// only for the program's own page, as the shell's operations are. nullopt when the call may
// go on to the router (which checks the shell's operations against the permission set).
[[nodiscard]] std::optional<bridge::Rejected> refuse_foreign_caller(std::string_view command,
                                                                    web::CallerOrigin origin);

// The whole channel for one message: reads it, judges its caller by `document_address` (the
// address of the document that posted it), routes it through `router` for `window` and gives
// the reply text. Never throws; answers exactly once.
[[nodiscard]] std::string answer_page_message(std::optional<std::string_view> text,
                                              std::string_view document_address,
                                              std::string_view page_origin, InvokeRouter& router,
                                              WindowHost& window) noexcept;

}  // namespace ambrel::desktop
