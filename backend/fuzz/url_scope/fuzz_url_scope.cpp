// Feeds arbitrary bytes to the opener's address scope and the web-address parser, and stops
// on any broken promise: an admitted address must be a plain https address on an allowed
// host, on the default port, free of controls and spaces, that reads back as itself.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "web/permissions.hpp"
#include "web/url_scope.hpp"
#include "web/web_url.hpp"

namespace {

using namespace ambrel::web;

void require(bool condition) {
  if (!condition) std::abort();
}

const UrlScope& program_scope() {
  const auto decision = check_permission(resolved_permissions(), ShellOperation::opener_open_url,
                                         "main", CallerOrigin::local);
  return *std::get<Admitted>(decision).scope;
}

bool is_plain_ascii_without_controls(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
  }
  return true;
}

bool has_control_character(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

void check_admitted(const UrlScope& scope, const std::string& normalized) {
  require(normalized.starts_with("https://"));
  require(is_plain_ascii_without_controls(normalized));
  const ambrel::Result<WebUrl> parsed = parse_web_url(normalized);
  require(parsed && parsed->scheme == "https" && !parsed->port);
  const WebUrl* url = &*parsed;
  bool on_allowed_host = false;
  for (const UrlPattern& pattern : scope.allow()) on_allowed_host |= url->host == pattern.host();
  require(on_allowed_host);
  const UrlDecision again = scope.check(normalized);
  require(std::holds_alternative<UrlAllowed>(again) &&
          std::get<UrlAllowed>(again).normalized == normalized);
}

// Whatever the parser accepts, its serialisation reads back as the same address.
void check_parser_round_trip(std::string_view input) {
  const ambrel::Result<WebUrl> parsed = parse_web_url(input);
  if (!parsed) return;
  const std::string href = serialize_web_url(*parsed);
  const ambrel::Result<WebUrl> reread = parse_web_url(href);
  require(reread && *reread == *parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const UrlScope& scope = program_scope();
  const UrlDecision decision = scope.check(input);
  if (const auto* allowed = std::get_if<UrlAllowed>(&decision)) {
    check_admitted(scope, allowed->normalized);
  } else {
    require(!has_control_character(std::get<UrlRefused>(decision).message));
  }
  check_parser_round_trip(input);
  return 0;
}
