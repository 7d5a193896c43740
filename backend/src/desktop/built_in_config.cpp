/*
 * Joins the linked page server and the resolved permissions with the caller's bridge scripts into
 * the configuration used at start.
 */
#include "desktop/built_in_config.hpp"

#include <utility>

#include "web/page_table.hpp"
#include "web/permissions.hpp"

namespace ambrel::desktop {

Result<config::AppConfig> built_in_app_config(std::vector<std::string> bridge_scripts) {
  return config::generate_app_config(&web::serve_page_request, web::resolved_permissions(),
                                     std::move(bridge_scripts));
}

}  // namespace ambrel::desktop
