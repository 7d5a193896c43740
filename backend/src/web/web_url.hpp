#pragma once
// Web addresses as a browser reads them: parsing and serialising by the WHATWG URL standard,
// for the web schemes (http, https, ws, wss, ftp) and an absolute address only. Whatever
// this parser is unsure of it refuses: other schemes, IP-address hosts, hosts that are not
// plain ASCII when the build has no IDNA support.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace ambrel::web {

struct WebUrl {
  std::string scheme;                   // lower case
  std::string username;                 // percent-encoded
  std::string password;                 // percent-encoded
  std::string host;                     // an ASCII domain, lower case, trailing dot kept
  std::optional<std::uint16_t> port;    // absent when not given or the scheme's default
  std::vector<std::string> path;        // segments, percent-encoded, dot segments resolved
  std::optional<std::string> query;     // without its "?", percent-encoded
  std::optional<std::string> fragment;  // without its "#", percent-encoded

  friend bool operator==(const WebUrl&, const WebUrl&) = default;
};

// Parses `input` (UTF-8) as an absolute web address. Fails on text that is not UTF-8, on a
// missing or unsupported scheme, a missing, forbidden or IP-address host and a bad port; the
// error's text says why in plain English ("the port is out of range").
[[nodiscard]] Result<WebUrl> parse_web_url(std::string_view input);

// The address in the standard's serialised form, e.g. "https://example.com/a%20b?q#f".
[[nodiscard]] std::string serialize_web_url(const WebUrl& url);

}  // namespace ambrel::web
