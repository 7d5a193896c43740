#pragma once
// Address patterns of the one form "https://HOST/*": the https scheme, exactly that host on
// the default port, any path, query and fragment, any credentials, as a URL Pattern of that
// text matches. Every other pattern syntax is refused when the pattern is compiled, so a
// pattern can never admit more than it plainly says.

#include <string_view>

#include "web/web_url.hpp"

namespace ambrel::web {

class UrlPattern;

// A compiled pattern, or why the text is not one (`error` empty on success).
struct PatternCompileResult {
  std::string_view host;
  std::string_view error;
  [[nodiscard]] constexpr bool ok() const { return error.empty(); }
};

namespace detail {

constexpr bool is_host_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// A host as a pattern may name it: lower-case letters, digits and hyphens in dot-separated
// labels of 1 to 63 characters, no label starting or ending with a hyphen, no empty label
// (so no trailing dot) and a last label that is not a number (that would be an address).
constexpr std::string_view host_syntax_error(std::string_view host) {
  if (host.empty() || host.size() > 253) return "the host is empty or too long";
  bool last_all_digits = true;
  std::size_t start = 0;
  while (start <= host.size()) {
    const auto dot = host.find('.', start);
    const auto end = dot == std::string_view::npos ? host.size() : dot;
    const std::string_view label = host.substr(start, end - start);
    if (label.empty() || label.size() > 63) return "the host has an empty or too long label";
    if (label.front() == '-' || label.back() == '-') return "a host label starts or ends with -";
    last_all_digits = true;
    for (const char c : label) {
      if (!is_host_label_char(c)) return "the host holds a character other than a-z, 0-9, - or .";
      if (c < '0' || c > '9') last_all_digits = false;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (last_all_digits) return "the host is an IP address";
  return {};
}

}  // namespace detail

// Compiles `text`, which must read "https://HOST/*". The result views `text`.
[[nodiscard]] constexpr PatternCompileResult compile_url_pattern(std::string_view text) {
  constexpr std::string_view prefix = "https://";
  constexpr std::string_view suffix = "/*";
  if (!text.starts_with(prefix) || !text.ends_with(suffix) ||
      text.size() < prefix.size() + suffix.size()) {
    return {{}, "only patterns of the form https://HOST/* are supported"};
  }
  const std::string_view host =
      text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
  if (const auto error = detail::host_syntax_error(host); !error.empty()) return {{}, error};
  return {host, {}};
}

// A compiled "https://HOST/*" pattern. Holds a view of the host text, which must outlive it
// (the program's patterns are string literals).
class UrlPattern {
 public:
  // Compiles `text` or stops the build: for patterns fixed in the program.
  consteval static UrlPattern from_literal(std::string_view text) {
    const PatternCompileResult result = compile_url_pattern(text);
    if (!result.ok()) throw "not a pattern of the form https://HOST/*";
    return UrlPattern(result.host);
  }

  // The pattern `result` holds; one that failed to compile matches nothing.
  constexpr explicit UrlPattern(const PatternCompileResult& result) : host_(result.host) {}

  [[nodiscard]] constexpr std::string_view host() const { return host_; }

  // True when `url` is an https address on exactly this host and the default port.
  [[nodiscard]] bool matches(const WebUrl& url) const;

 private:
  constexpr explicit UrlPattern(std::string_view host) : host_(host) {}
  std::string_view host_;
};

}  // namespace ambrel::web
