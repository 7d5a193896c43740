// The web view's own settings for the program's page. Only these are set; every other browser
// feature (the reload and find keys, printing, the context menu, script dialogs, the built-in
// error page, pinch zoom, swipe navigation) keeps the runtime's default, as the window's
// settings leave them to the shell.
#include "desktop/webview2/webview2_parts.hpp"

namespace ambrel::desktop::webview2 {
namespace {

constexpr bool debug_build() {
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

}  // namespace

HRESULT apply_settings(ICoreWebView2* view, const config::WindowConfig& window) {
  ComPtr<ICoreWebView2Settings> settings;
  if (const HRESULT got = view->get_Settings(&settings); FAILED(got)) return got;
  const auto flag = [](bool on) -> BOOL { return on ? TRUE : FALSE; };
  const HRESULT results[] = {
      settings->put_IsScriptEnabled(flag(window.settings.javascript_enabled)),
      // The bridge's channel.
      settings->put_IsWebMessageEnabled(TRUE),
      // The zoom hot keys: Ctrl + wheel and Ctrl + plus / minus / 0. A touchpad or touch-screen
      // pinch is another setting (IsPinchZoomEnabled), left at the runtime's default: it still
      // zooms.
      settings->put_IsZoomControlEnabled(flag(window.settings.zoom_hotkeys_enabled)),
      settings->put_AreDevToolsEnabled(flag(debug_build())),
      // The page calls the program through the bridge only; no object of ours is in the page.
      settings->put_AreHostObjectsAllowed(FALSE),
      // A status bar would show link targets over the page.
      settings->put_IsStatusBarEnabled(FALSE),
  };
  for (const HRESULT result : results) {
    if (FAILED(result)) return result;
  }
  return S_OK;
}

}  // namespace ambrel::desktop::webview2
