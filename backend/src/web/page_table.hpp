#pragma once
// The page files carried inside the program, their content-security hashes, and the answers
// of the page origin. The table itself is generated at build time from the front-end folder;
// this code reads whichever generated table the program is linked with.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace ambrel::web {

enum class HashKind { script, style };

// One hash source as the policy grammar writes it: "'sha256-<base64>'" (53 characters).
struct HashSource {
  HashKind kind;
  std::string_view source;
};

// Decompressed bytes of the page file `key` ("/index.html"). Fails when there is no such file
// or its stored bytes do not decompress to their recorded size. Keys are compared exactly.
// Every call decompresses anew into a buffer the caller owns.
[[nodiscard]] Result<std::string> lookup_page_file(std::string_view key);

// The global hash list, then the key's own list (the hashes of a document's inline scripts).
// A key without a list of its own, or no key at all, gives the global list alone.
[[nodiscard]] std::vector<HashSource> page_hashes(std::string_view key);

struct PageResponse {
  int status;                // 200, 404, or 500 when a stored file cannot be decompressed
  std::string reason;        // "OK", "Not Found", "Internal Server Error"
  std::string content_type;  // "text/html", "text/javascript", "text/css", "text/plain", ...
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. Content-Security-Policy
  std::string body;
};

// Answers one request of the page origin. `path` is the request's path, possibly with a query
// and a fragment ("/main.css?v=2", "", "/"); both are ignored, and percent escapes are decoded.
// The root answers "/index.html". Every HTML answer carries the Content-Security-Policy header;
// a path that names no page file gets 404 with a short text body. Never throws.
[[nodiscard]] PageResponse serve_page_request(std::string_view path);

}  // namespace ambrel::web
