#include "web/url_pattern.hpp"

namespace ambrel::web {

// The host comparison is exact: the parser has already folded case, decoded and mapped the
// address's host, and kept a trailing dot, which therefore never matches.
bool UrlPattern::matches(const WebUrl& url) const {
  return url.scheme == "https" && !url.port && url.host == host_;
}

}  // namespace ambrel::web
