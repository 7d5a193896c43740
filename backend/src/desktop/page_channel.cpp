/*
 * Turns one message from a document in the web view into one reply text. The text is parsed first,
 * the caller is then judged by the address of the posting document, and only a call that passes
 * both reaches the router, so the first step that fails decides the answer. Nothing is kept
 * between calls.
 */
#include "desktop/page_channel.hpp"

#include <utility>
#include <variant>

#include "bridge/message_protocol.hpp"
#include "web/shell_operations.hpp"
#include "web/url_scope.hpp"

namespace ambrel::desktop {

web::CallerOrigin caller_origin(std::string_view document_address, std::string_view page_origin) {
  return bridge::is_page_origin_document(document_address, page_origin) ? web::CallerOrigin::local
                                                                        : web::CallerOrigin::remote;
}

std::optional<bridge::Rejected> refuse_foreign_caller(std::string_view command,
                                                      web::CallerOrigin origin) {
  if (origin == web::CallerOrigin::local) return std::nullopt;
  // The shell's operations carry their own grants, all for the local origin; the router
  // refuses them with its own text.
  if (web::names_shell_operation(command)) return std::nullopt;
  return bridge::Rejected{"The page is not allowed to use the command \"" +
                          web::shown_in_message(command) + "\"."};
}

std::string answer_page_message(std::optional<std::string_view> text,
                                std::string_view document_address, std::string_view page_origin,
                                InvokeRouter& router, WindowHost& window) noexcept {
  // The function is noexcept, so an exception that got past this block would end the program; the
  // page gets a fixed error reply instead.
  try {
    auto call = bridge::read_page_call(text);
    if (auto* rejected = std::get_if<bridge::Rejected>(&call)) return bridge::reply_text(*rejected);
    // These names refer into `call`, which has to outlive the routing below.
    auto& [command, args] = std::get<bridge::PageCall>(call);
    const web::CallerOrigin origin = caller_origin(document_address, page_origin);
    if (auto refused = refuse_foreign_caller(command, origin)) return bridge::reply_text(*refused);
    return bridge::reply_text(router.route(command, args, window, origin));
  } catch (...) {
    return R"({"ok":false,"error":"the shell could not answer the call"})";
  }
}

}  // namespace ambrel::desktop
