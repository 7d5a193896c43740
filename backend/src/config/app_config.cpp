/*
 * Gathers the fixed settings, the window icon and what the caller passes in into one AppConfig, or
 * returns an error before building any of it.
 */
#include "config/app_config.hpp"

#include <utility>

#include "config/window_icon.hpp"

namespace ambrel::config {

Result<AppConfig> generate_app_config(PageServer pages, const web::PermissionSet& permissions,
                                      std::vector<std::string> bridge_scripts) {
  // Refused here because calling through a null function pointer later would be undefined
  // behaviour.
  if (pages == nullptr) {
    return fail("build the generated configuration", "no page-file table was given");
  }
  const settings::WindowSettings& window = settings::main_window;
  AppConfig config;
  config.product_name = std::string(settings::product_name);
  config.identifier = std::string(settings::identifier);
  config.windows.push_back(WindowConfig{std::string(window.label), std::string(window.url),
                                        std::string(window.title), window});
  config.web_view = settings::main_web_view;
  config.bridge_exposed = settings::bridge_exposed;
  config.pages = pages;
  const auto icon = default_window_icon_rgba();
  config.default_window_icon_rgba.assign(icon.begin(), icon.end());
  // Only the address is stored, whereas the icon and texts are copied and the scripts moved in.
  config.permissions = &permissions;
  config.bridge_scripts = std::move(bridge_scripts);
  return config;
}

}  // namespace ambrel::config
