#pragma once
// The configuration built into the program: the compiled-in settings with the page-file table
// the program links (its own, or a test program's) and the resolved permission set. It sits
// in the shell layer because it joins the web layer's table and permissions to the settings,
// which start-up (app/) may not see.

#include <string>
#include <vector>

#include "config/app_config.hpp"

namespace ambrel::desktop {

// generate_app_config over the linked page-file table and the resolved permission set, with
// `bridge_scripts`. Fails as generate_app_config fails.
[[nodiscard]] Result<config::AppConfig> built_in_app_config(
    std::vector<std::string> bridge_scripts);

}  // namespace ambrel::desktop
