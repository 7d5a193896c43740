#pragma once
// The host part of a web address: percent-decoding, IDNA mapping to an ASCII domain and the
// checks of the WHATWG URL standard's host parser, for domain names only.

#include <string>
#include <string_view>
#include <variant>

namespace ambrel::shell {

struct HostError {
  std::string reason;
};

using HostResult = std::variant<std::string, HostError>;

// The ASCII domain, lower case, that `raw_host` (as written in an address, possibly
// percent-encoded) stands for. Fails on an empty host, a forbidden code point, a host that
// is an IPv4 or IPv6 address (never a name, so we do not open them), a host that IDNA
// refuses and, in a build without IDNA support, any host that is not plain ASCII.
[[nodiscard]] HostResult parse_web_host(std::string_view raw_host);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// True when this build maps international host names (built with libidn2).
[[nodiscard]] bool international_hosts_supported();

}  // namespace ambrel::shell
