#pragma once
// Percent-decoding shared by the page origin and the URL scope.

#include <string>
#include <string_view>

namespace ambrel::shell {

// The value of a hexadecimal digit, or -1 when `c` is none.
[[nodiscard]] int hex_digit_value(char c);

// "%XX" becomes the byte XX; a "%" not followed by two hexadecimal digits stays as written.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace ambrel::shell
