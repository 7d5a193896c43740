#pragma once
// Where the program's page lives: its own origin, which every web-view backend serves from the
// page-file table. It is the program's, not a toolkit's: the bridge's caller check and the
// navigation policy judge documents by it.

#include <string>
#include <string_view>

namespace ambrel::desktop {

// The scheme of the page origin; the page's address is "ambrel://localhost/index.html".
inline constexpr std::string_view page_scheme = "ambrel";
inline constexpr std::string_view page_origin = "ambrel://localhost";
static_assert(page_origin.starts_with(page_scheme) &&
              page_origin.substr(page_scheme.size()).starts_with("://"));

// The "http" form of the page origin, for a web view that answers the page from a request hook
// on an ordinary scheme rather than from a scheme of its own (WebView2 on Windows). The host is
// under "localhost", which never leaves the machine, and the hook answers it before any network.
inline constexpr std::string_view http_page_origin = "http://ambrel.localhost";

// The address of `file` (e.g. "index.html") in `origin`.
[[nodiscard]] inline std::string page_address(std::string_view origin, std::string_view file) {
  std::string address(origin);
  address += '/';
  address += file;
  return address;
}

// The address of `file` in the page origin.
[[nodiscard]] inline std::string page_address(std::string_view file) {
  return page_address(page_origin, file);
}

}  // namespace ambrel::desktop
