#pragma once
// The Content-Security-Policy header of an HTML answer: the configured directives, extended
// with the page's script and style hashes.

#include <span>
#include <string>
#include <string_view>

#include "web/page_table.hpp"

namespace ambrel::web {

// Builds the header value from `configured` (directives such as "default-src 'self'"; an item
// may itself hold several directives separated by ";") and `hashes` (in list order).
// When there is a script hash, "script-src" gets "'self'" (unless present) and then the script
// hashes; likewise "style-src" with the style hashes. A directive missing from the
// configuration is added. Directive names and keywords compare case-insensitively, as browsers
// do; a repeated directive keeps its first occurrence only (browsers ignore the later ones), so
// the result never names a directive twice. Directives are joined by "; ".
[[nodiscard]] std::string build_content_security_policy(
    std::span<const std::string_view> configured, std::span<const HashSource> hashes);

}  // namespace ambrel::web
