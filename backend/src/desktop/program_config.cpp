#include "desktop/program_config.hpp"

#include <string_view>
#include <utility>

#include "web/page_table.hpp"
#include "web/permissions.hpp"

namespace ambrel::desktop {
namespace {

#ifdef AMBREL_HAVE_PAGE_SERVER
constexpr shell::PageServer program_pages = &shell::serve_page_request;
#else
// This build has no decoder for the stored page files (and no web view to show them in).
shell::PageResponse pages_unavailable(std::string_view) {
  return {500,
          "Internal Server Error",
          "text/plain",
          {},
          "the page files cannot be served in this build"};
}
constexpr shell::PageServer program_pages = &pages_unavailable;
#endif

}  // namespace

Result<shell::AppConfig> program_app_config(std::vector<std::string> bridge_scripts) {
  return shell::generate_app_config(program_pages, shell::resolved_permissions(),
                                    std::move(bridge_scripts));
}

}  // namespace ambrel::desktop
