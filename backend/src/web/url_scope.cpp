#include "web/url_scope.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "text/utf8.hpp"
#include "web/web_host.hpp"

namespace ambrel::shell {

namespace {

// Addresses longer than this are quoted only in part.
constexpr std::size_t quoted_address_limit = 1000;

std::string hex_escape(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

// Code points that reorder or hide text when shown: C1 controls, bidirectional marks,
// embeddings, overrides and isolates, and the byte-order mark.
bool is_invisible_control(std::uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

}  // namespace

std::string escape_for_display(std::string_view text) {
  const bool valid = text::is_valid_utf8(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size() && out.size() < quoted_address_limit) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !valid)) {
      out += hex_escape(byte);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      out += (byte == '\\' || byte == '"') ? std::string{'\\', static_cast<char>(byte)}
                                           : std::string(1, static_cast<char>(byte));
      ++i;
      continue;
    }
    const text::Utf8Step step = text::decode_utf8_step(text.substr(i));
    const std::size_t length = step.length;
    if (is_invisible_control(step.code_point)) {
      char code[16];
      std::snprintf(code, sizeof code, "\\u{%X}", static_cast<unsigned>(step.code_point));
      out += code;
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  if (i < text.size()) out += "...";
  return out;
}

namespace {

bool matches_any(std::span<const UrlPattern> patterns, const WebUrl& url) {
  return std::ranges::any_of(patterns, [&](const UrlPattern& p) { return p.matches(url); });
}

}  // namespace

std::string url_refusal_text(std::string_view address) {
  return "Opening the address \"" + escape_for_display(address) + "\" is not allowed.";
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

}  // namespace ambrel::shell
