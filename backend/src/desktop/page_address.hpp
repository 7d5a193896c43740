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

// The address of `file` (e.g. "index.html") in the page origin.
[[nodiscard]] inline std::string page_address(std::string_view file) {
  std::string address(page_origin);
  address += '/';
  address += file;
  return address;
}

}  // namespace ambrel::desktop
