// The generated configuration: the compiled-in settings as the shell receives them.
#include "config/app_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/window_icon.hpp"
#include "web/page_table.hpp"
#include "web/permissions.hpp"

namespace ambrel::shell {
namespace {

// Answers 404 for whatever path is asked: a page table that is present but serves nothing, unlike
// the null one in the last test.
PageResponse no_pages(std::string_view) {
  return {404, "Not Found", "text/plain", {}, ""};
}

TEST(SemanticVersion, ReadsValidVersionsAndRefusesTheRest) {
  const struct {
    const char* text;
    // An empty optional marks a text the parser must refuse. Leading zeros show the split:
    // "01.0.0" and the pre-release "-01" are refused, yet the build part "+007" is kept as text.
    // The twenty nines exceed even an unsigned 64-bit integer, so overflow has to be refused, not
    // wrapped.
    std::optional<SemanticVersion> expected;
  } cases[] = {
      {"1.0.0", SemanticVersion{1, 0, 0, "", ""}},
      {"10.20.30-rc.1+build.5", SemanticVersion{10, 20, 30, "rc.1", "build.5"}},
      {"0.0.0-0.alpha-x+007", SemanticVersion{0, 0, 0, "0.alpha-x", "007"}},
      {"1.0", std::nullopt},
      {"1.0.0.0", std::nullopt},
      {"01.0.0", std::nullopt},
      {"1.0.0-01", std::nullopt},
      {"1.0.0-", std::nullopt},
      {"1.0.0+", std::nullopt},
      {"1.0.0-a..b", std::nullopt},
      {"1.0.0-a_b", std::nullopt},
      {" 1.0.0", std::nullopt},
      {"1.-1.0", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_semantic_version(c.text), c.expected) << c.text;
}

TEST(AppConfig, CarriesTheSettingsTheShellOpensTheWindowFrom) {
  const AppConfig config =
      generate_app_config(no_pages, resolved_permissions(), {"core", "opener"});
  EXPECT_EQ(config.product_name, "Corvane Ambrel");
  EXPECT_EQ(config.version, (SemanticVersion{1, 0, 0, "", ""}));
  EXPECT_EQ(config.identifier, "com.corvane.ambrel");
  // Fatal on a mismatch, because the next line indexes the first window.
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowConfig& window = config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Corvane Ambrel");
  EXPECT_EQ(window.settings.inner_width, 380);
  EXPECT_EQ(window.settings.inner_height, 580);
  EXPECT_FALSE(window.settings.resizable);
  EXPECT_TRUE(window.settings.centered && window.settings.visible && window.settings.focused &&
              window.settings.decorations && !window.settings.skip_taskbar &&
              !window.settings.incognito);
  // The web view is set up for one local page: software painting, no cache.
  EXPECT_EQ(config.web_view.hardware_acceleration, settings::HardwareAcceleration::never);
  EXPECT_EQ(config.web_view.cache_model, settings::CacheModel::document_viewer);
  EXPECT_TRUE(config.bridge_exposed);
  EXPECT_EQ(config.bridge_scripts, (std::vector<std::string>{"core", "opener"}));
  EXPECT_EQ(config.security.content_security_policy.size(), 4u);
  EXPECT_EQ(config.page_folder, "../src");
  EXPECT_EQ(config.icon_files.back(), "icons/icon.ico");
  // Compares addresses: the configuration points at the shared permission set instead of holding a
  // copy, so that set must outlive it.
  EXPECT_EQ(config.permissions, &resolved_permissions());
  EXPECT_EQ(config.package.package_name, "ambrel");
  const auto icon = default_window_icon_rgba();
  // At four bytes per RGBA pixel, 4096 bytes make 1024 pixels. The size is settled first because
  // std::equal below gets no end for the second range and reads as many bytes there as the icon
  // has.
  ASSERT_EQ(config.default_window_icon_rgba.size(), 4096u);
  EXPECT_TRUE(std::equal(icon.begin(), icon.end(), config.default_window_icon_rgba.begin()));
}

TEST(AppConfig, WithoutAPageTableTheRoutineFailsFatally) {
  // Failure arrives as an exception, not a returned value; the cast discards the result the call
  // would otherwise give.
  EXPECT_THROW((void)generate_app_config(nullptr, resolved_permissions(), {}), ConfigurationError);
}

}  // namespace
}  // namespace ambrel::shell
