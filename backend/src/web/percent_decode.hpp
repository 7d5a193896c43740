#pragma once
// Percent-decoding shared by the page origin and the URL scope.

#include <string>
#include <string_view>

namespace ambrel::web {

// "%XX" becomes the byte XX; a "%" not followed by two hexadecimal digits stays as written.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace ambrel::web
