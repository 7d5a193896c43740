#pragma once
// The configuration the program itself starts from: its compiled-in settings with its own
// page-file table and the resolved permission set.

#include <string>
#include <vector>

#include "config/app_config.hpp"

namespace ambrel::desktop {

// generate_app_config over the program's page-file table and the resolved permission set.
// Fails as generate_app_config fails.
[[nodiscard]] Result<shell::AppConfig> program_app_config(std::vector<std::string> bridge_scripts);

}  // namespace ambrel::desktop
