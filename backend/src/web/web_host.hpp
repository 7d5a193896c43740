#pragma once
// The host part of a web address: percent-decoding, IDNA mapping to an ASCII domain and the
// checks of the WHATWG URL standard's host parser, for domain names only.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace ambrel::web {

// The ASCII domain, lower case, that `raw_host` (as written in an address, possibly
// percent-encoded) stands for. Fails on an empty host, a forbidden code point, a host that
// is an IPv4 or IPv6 address (never a name, so we do not open them), a host that IDNA
// refuses and, in a build without IDNA support, any host that is not plain ASCII.
// The error's text says why, in plain English ("the host is not valid UTF-8").
[[nodiscard]] Result<std::string> parse_web_host(std::string_view raw_host);

// True when this build maps international host names (built with libidn2).
[[nodiscard]] bool international_hosts_supported();

}  // namespace ambrel::web
