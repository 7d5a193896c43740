// The web view's engine settings, from the compiled-in web-view settings.
#include "desktop/gtk/gtk_parts.hpp"

namespace ambrel::desktop::gtk {
namespace {

using config::settings::CacheModel;
using config::settings::HardwareAcceleration;

WebKitHardwareAccelerationPolicy acceleration_policy(HardwareAcceleration choice) {
#ifdef AMBREL_TEST_AUTOMATION
  // With compositing off, WebKitWebDriver's screenshot commands (page and element) never
  // answer in WebKitGTK 2.50, while scripts and animation frames run. Builds that WebDriver
  // drives keep the compositor; the page looks the same either way (only the anti-aliasing of
  // curved edges differs by a few levels).
  choice = HardwareAcceleration::always;
#endif
  switch (choice) {
    case HardwareAcceleration::always:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    case HardwareAcceleration::never:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    case HardwareAcceleration::on_demand:
      break;
  }
  return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
}

WebKitCacheModel cache_model(CacheModel choice) {
  switch (choice) {
    case CacheModel::document_browser:
      return WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
    case CacheModel::web_browser:
      return WEBKIT_CACHE_MODEL_WEB_BROWSER;
    case CacheModel::document_viewer:
      break;
  }
  return WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
}

}  // namespace

WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data,
                                  const config::settings::WebViewSettings& web_view) {
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                   "process-swap-on-cross-site-navigation-enabled",
                   static_cast<gboolean>(web_view.process_swap_on_navigation), nullptr));
  if (context != nullptr)
    webkit_web_context_set_cache_model(context, cache_model(web_view.cache_model));
  return context;
}

void apply_web_view_settings(WebKitSettings* settings,
                             const config::settings::WebViewSettings& web_view) {
  webkit_settings_set_hardware_acceleration_policy(
      settings, acceleration_policy(web_view.hardware_acceleration));
  webkit_settings_set_enable_page_cache(settings, web_view.page_cache);
  webkit_settings_set_enable_media(settings, web_view.media);
  webkit_settings_set_enable_media_stream(settings, web_view.media_stream);
  webkit_settings_set_enable_webaudio(settings, web_view.web_audio);
  webkit_settings_set_enable_webgl(settings, web_view.webgl);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, web_view.canvas_acceleration);
  webkit_settings_set_enable_html5_database(settings, web_view.indexed_database);
  webkit_settings_set_enable_smooth_scrolling(settings, web_view.smooth_scrolling);
  webkit_settings_set_enable_site_specific_quirks(settings, web_view.site_specific_quirks);
  webkit_settings_set_enable_fullscreen(settings, web_view.fullscreen);
}

}  // namespace ambrel::desktop::gtk
