#include "web/url_scope.hpp"

#include <algorithm>

#include "text/escape.hpp"
#include "web/web_host.hpp"

namespace ambrel::web {

namespace {

// Addresses longer than this are quoted only in part.
constexpr std::size_t quoted_address_limit = 1000;

bool matches_any(std::span<const UrlPattern> patterns, const WebUrl& url) {
  return std::ranges::any_of(patterns, [&](const UrlPattern& p) { return p.matches(url); });
}

}  // namespace

std::string shown_in_message(std::string_view text) {
  return text::escape_for_display(text, quoted_address_limit);
}

std::string url_refusal_text(std::string_view address) {
  return "Opening the address \"" + shown_in_message(address) + "\" is not allowed.";
}

UrlDecision UrlScope::check(std::string_view address) const {
  const Result<WebUrl> parsed = parse_web_url(address);
  const WebUrl* url = parsed ? &*parsed : nullptr;
  if (url == nullptr || matches_any(deny_, *url) || !matches_any(allow_, *url)) {
    return UrlRefused{url_refusal_text(address)};
  }
  std::string normalized = serialize_web_url(*url);
  // The system parses what we hand it again; it must read the very address we checked.
  if (const Result<WebUrl> again = parse_web_url(normalized); !again || *again != *url) {
    return UrlRefused{url_refusal_text(address)};
  }
  return UrlAllowed{std::move(normalized)};
}

}  // namespace ambrel::web
