#pragma once
// The generated application configuration: every compiled-in setting gathered into one value
// that start-up builds once and moves to the shell, which keeps it for the life of the process.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "config/app_settings.hpp"
#include "config/version.hpp"

namespace ambrel::web {
// The configuration only carries these; the web layer defines and answers them.
struct PageResponse;
class PermissionSet;
}  // namespace ambrel::web

namespace ambrel::config {

// One window of the window list, with its texts copied out of the settings.
struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  settings::WindowSettings settings;  // sizes and flags; its texts are the ones above
};

// Answers one request of the page origin (the program's page-file table).
using PageServer = web::PageResponse (*)(std::string_view path);

struct AppConfig {
  std::string product_name;
  std::string identifier;
  std::vector<WindowConfig> windows;
  settings::WebViewSettings web_view{};  // how the window's web view is set up
  bool bridge_exposed = true;
  PageServer pages = nullptr;
  std::vector<std::uint8_t> default_window_icon_rgba;  // 32 x 32, 4096 bytes
  const web::PermissionSet* permissions = nullptr;     // immutable, lives for the whole process
  std::vector<std::string> bridge_scripts;  // in order: the core script, then the opener's
};

// Builds the configuration from the compiled-in settings, `pages`, `permissions` (which must
// live for the whole process) and the bridge scripts (core first). Fails when no page-file
// table is given; start-up treats that as fatal (as it does std::bad_alloc).
[[nodiscard]] Result<AppConfig> generate_app_config(PageServer pages,
                                                    const web::PermissionSet& permissions,
                                                    std::vector<std::string> bridge_scripts);

}  // namespace ambrel::config
