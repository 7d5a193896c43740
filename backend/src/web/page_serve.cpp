// Answering the page origin.

#include <algorithm>
#include <array>

#include "config/app_settings.hpp"
#include "text/ascii.hpp"
#include "web/content_security_policy.hpp"
#include "web/page_table.hpp"
#include "web/page_table_data.hpp"
#include "web/percent_decode.hpp"

namespace ambrel::web {
namespace {

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

// Compared case-insensitively: "INDEX.HTML" is still a document, and must carry the policy.
constexpr std::array<ContentType, 9> content_types{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"ico", "image/x-icon"},
    {"json", "application/json"},
}};

std::string_view content_type_of(std::string_view key) {
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // A dot before the last slash belongs to a folder name: "/v1.2/readme" has no extension, while
  // "/app.min.js" is looked up as "js".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  for (const ContentType& entry : content_types) {
    if (text::equal_ignoring_ascii_case(key.substr(dot + 1), entry.extension)) return entry.type;
  }
  return "application/octet-stream";
}

// The key a request path names: query and fragment dropped, the root resolved.
std::string key_of_request(std::string_view path) {
  // Cutting comes before decoding, so an escaped "%3F" becomes a "?" within the key and does not
  // start a query. With neither mark present, npos keeps the whole path.
  path = path.substr(0, path.find_first_of("?#"));
  std::string key = percent_decode(path);
  if (key.empty() || key == "/") return "/index.html";
  return key;
}

PageResponse text_answer(int status, std::string reason) {
  // The body is built first because the return statement moves `reason` away.
  std::string body = reason + "\n";
  return {status, std::move(reason), "text/plain", {}, std::move(body)};
}

}  // namespace

PageResponse serve_page_request(std::string_view path) {
  try {
    const std::string key = key_of_request(path);
    // Checking existence separately tells the two failures apart: once the entry is known to
    // exist, a failed lookup means its stored bytes are unusable, hence 500.
    if (find_stored_page_file(key) == nullptr) return text_answer(404, "Not Found");
    auto body = lookup_page_file(key);
    if (!body) return text_answer(500, "Internal Server Error");
    PageResponse response{200, "OK", std::string(content_type_of(key)), {}, std::move(*body)};
    // The test uses the derived type, not the key's spelling, so .htm and upper-case extensions
    // get the policy too.
    if (response.content_type == "text/html") {
      const auto hashes = page_hashes(key);
      // The hashes are looked up by the decoded key, the same one that selected the body, so
      // policy and document belong together.
      response.headers.emplace_back(
          "Content-Security-Policy",
          build_content_security_policy(config::settings::content_security_policy, hashes));
    }
    return response;
  } catch (...) {  // only memory can run out here
    return text_answer(500, "Internal Server Error");
  }
}

}  // namespace ambrel::web
