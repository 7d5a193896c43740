// The generated configuration: the compiled-in settings as the shell receives them.
#include "config/app_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/window_icon.hpp"
#include "web/page_table.hpp"
#include "web/permissions.hpp"

namespace ambrel::config {
namespace {

web::PageResponse no_pages(std::string_view) {
  return {404, "Not Found", "text/plain", {}, ""};
}

TEST(AppConfig, CarriesTheSettingsTheShellOpensTheWindowFrom) {
  const Result<AppConfig> made =
      generate_app_config(no_pages, web::resolved_permissions(), {"core", "opener"});
  ASSERT_TRUE(made) << made.error().text;
  const AppConfig& config = *made;
  EXPECT_EQ(config.product_name, settings::product_name);
  EXPECT_EQ(config.identifier, settings::identifier);
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowConfig& window = config.windows[0];
  EXPECT_EQ(window.label, settings::main_window.label);
  EXPECT_EQ(window.url, settings::main_window.url);
  EXPECT_EQ(window.title, settings::product_name);
  EXPECT_TRUE(window.settings == settings::main_window);
  // The copied texts live in the configuration, not in the settings they came from.
  EXPECT_NE(static_cast<const void*>(window.label.data()),
            static_cast<const void*>(settings::main_window.label.data()));
  EXPECT_EQ(config.bridge_exposed, settings::bridge_exposed);
  EXPECT_EQ(config.pages, &no_pages);
  // The web view is set up for one local page: software painting, no cache.
  EXPECT_EQ(config.web_view.hardware_acceleration, settings::HardwareAcceleration::never);
  EXPECT_EQ(config.web_view.cache_model, settings::CacheModel::document_viewer);
  EXPECT_EQ(config.bridge_scripts, (std::vector<std::string>{"core", "opener"}));
  EXPECT_EQ(config.permissions, &web::resolved_permissions());
  const auto icon = default_window_icon_rgba();
  ASSERT_EQ(config.default_window_icon_rgba.size(), window_icon_side * window_icon_side * 4);
  EXPECT_TRUE(std::equal(icon.begin(), icon.end(), config.default_window_icon_rgba.begin()));
}

TEST(AppConfig, WithoutAPageTableTheRoutineFailsFatally) {
  const Result<AppConfig> made = generate_app_config(nullptr, web::resolved_permissions(), {});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().text, "no page-file table was given");
  EXPECT_FALSE(made.error().system_code);
}

}  // namespace
}  // namespace ambrel::config
