#pragma once
// Content-security hashes of page files, as the page embedder works them out at build time.

#include <string>
#include <string_view>
#include <vector>

namespace ambrel::tools {

// The hash source of a script's text: "'sha256-" + base64(SHA-256(text)) + "'". Each CR LF
// pair counts as a single LF, so a file saved with either line end gives the same hash.
[[nodiscard]] std::string script_hash_source(std::string_view text);

// The text of every script element of `html` that has content, in document order, as an HTML
// parser sees it (so line ends already normalised). Elements that only name a source file
// give nothing.
[[nodiscard]] std::vector<std::string> inline_script_texts(std::string_view html);

}  // namespace ambrel::tools
