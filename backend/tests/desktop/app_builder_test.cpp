// The application builder: the plug-in slot as the bridge scripts show it, and a configuration
// it cannot build from.
#include "desktop/app_builder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/bridge_scripts.hpp"
#include "fakes.hpp"

namespace ambrel::desktop {
namespace {

std::unique_ptr<UrlOpener> opener() {
  return std::make_unique<UrlOpener>(std::make_unique<testing::FakeLauncher>());
}

TEST(AppBuilder, ThePlugInSlotAddsTheOpenerScriptOnce) {
  const std::string core(core_bridge_script());
  const std::string opener_script(opener_bridge_script());
  AppBuilder builder;
  EXPECT_EQ(builder.bridge_scripts(), std::vector<std::string>{core});
  builder.plugin(opener());
  EXPECT_EQ(builder.bridge_scripts(), (std::vector<std::string>{core, opener_script}));
  // One slot: a second plug-in replaces the first.
  builder.plugin(opener());
  EXPECT_EQ(builder.bridge_scripts(), (std::vector<std::string>{core, opener_script}));
  builder.plugin(nullptr);
  EXPECT_EQ(builder.bridge_scripts(), std::vector<std::string>{core});
}

// A configuration without its permission set or page-file table fails before any window.
TEST(AppBuilder, AnIncompleteConfigurationIsTheBuildsError) {
  config::AppConfig config;
  config.windows.push_back(config::WindowConfig{"main", "index.html", "Corvane Ambrel", {}});
  AppBuilder builder;
  builder.plugin(opener());
  Result<ShellApp> built = std::move(builder).build(std::move(config));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().text, "the application configuration is incomplete");
  EXPECT_FALSE(built.error().system_code);
}

}  // namespace
}  // namespace ambrel::desktop
