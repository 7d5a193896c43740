#pragma once
// How the program shows text that came from outside (a web address, a command name, a value
// read from the registry, a file name) in a message or on a terminal: nothing in it can drive
// a terminal or reorder what is shown around it, and two different texts never look alike.

#include <cstddef>
#include <string>
#include <string_view>

namespace ambrel::text {

// `text` with everything escaped that could mislead a reader:
//   - C0 controls and DEL as \xNN ("\x0A" for a line feed), each byte that is not part of
//     well-formed UTF-8 likewise as \xNN (hex digits in capitals);
//   - C1 controls (U+0080-U+009F), the marks and controls that change the direction of text
//     (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), the line and paragraph
//     separators (U+2028, U+2029) and the byte-order mark U+FEFF as \u{N} ("\u{202E}");
//   - the backslash and the double quote as \\ and \", so that the escapes above are
//     unambiguous and the result can stand between double quotes.
// All else is kept as it is. No two texts give the same result.
//
// With a `limit`, escaping stops once the result holds `limit` bytes or more, and "..." then
// marks that the rest of the text was left out.
[[nodiscard]] std::string escape_for_display(std::string_view text,
                                             std::size_t limit = std::string_view::npos);

}  // namespace ambrel::text
