#pragma once
// Every setting of the application, fixed at build time. Nothing here is read from a file,
// the environment, the command line or the registry.

#include <array>
#include <string_view>

namespace ambrel::shell::settings {

// Identity.
inline constexpr std::string_view product_name = "Corvane Ambrel";
inline constexpr std::string_view version = "1.0.0";
inline constexpr std::string_view maker_domain = "corvane.com";
// The maker's domain labels reversed, then "ambrel".
inline constexpr std::string_view identifier = "com.corvane.ambrel";
inline constexpr std::string_view package_name = "ambrel";
inline constexpr std::string_view authors = "";
inline constexpr std::string_view description = "";

// The one window.
struct WindowSettings {
  std::string_view label;
  std::string_view url;  // relative to the page origin
  std::string_view title;
  int inner_width;   // logical pixels
  int inner_height;  // logical pixels
  bool create_at_start;
  bool centered;
  bool resizable;
  bool maximizable;
  bool minimizable;
  bool closable;
  bool fullscreen;
  bool maximized;
  bool visible;
  bool focused;
  bool focusable;
  bool decorations;
  bool shadow;
  bool transparent;
  bool always_on_top;
  bool always_on_bottom;
  bool skip_taskbar;
  bool content_protected;
  bool drag_drop_enabled;
  bool zoom_hotkeys_enabled;
  bool use_https_scheme;  // false: the "http" form of the local origin
  bool incognito;
  bool javascript_enabled;
};

inline constexpr WindowSettings main_window{
    .label = "main",
    .url = "index.html",
    .title = product_name,
    .inner_width = 380,
    .inner_height = 580,
    .create_at_start = true,
    .centered = true,
    .resizable = false,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .fullscreen = false,
    .maximized = false,
    .visible = true,
    .focused = true,
    .focusable = true,
    .decorations = true,
    .shadow = true,
    .transparent = false,
    .always_on_top = false,
    .always_on_bottom = false,
    .skip_taskbar = false,
    .content_protected = false,
    .drag_drop_enabled = true,
    .zoom_hotkeys_enabled = false,
    .use_https_scheme = false,
    .incognito = false,
    .javascript_enabled = true,
};

// How the web view is set up for our page: three small files on our own scheme, no network,
// no media, one fixed 380 x 580 window. Each choice says what start-up or memory it saves.
enum class HardwareAcceleration { on_demand, always, never };
enum class CacheModel { document_viewer, document_browser, web_browser };

struct WebViewSettings {
  HardwareAcceleration hardware_acceleration;
  CacheModel cache_model;
  bool process_swap_on_navigation;
  bool page_cache;
  bool media;
  bool media_stream;
  bool web_audio;
  bool webgl;
  bool canvas_acceleration;
  bool indexed_database;
  bool smooth_scrolling;
  bool site_specific_quirks;
  bool fullscreen;
};

inline constexpr WebViewSettings main_web_view{
    // A static page of a few boxes paints faster in software than the engine can set up an
    // OpenGL compositor for it, and without the compositor's buffers and driver state.
    .hardware_acceleration = HardwareAcceleration::never,
    // One local page that is never browsed away from: no memory or disk cache worth keeping.
    .cache_model = CacheModel::document_viewer,
    // The page never navigates, let alone across sites: one web process for the one view.
    .process_swap_on_navigation = false,
    // No back or forward navigation, so no earlier page to keep alive.
    .page_cache = false,
    // The page plays no audio or video and asks for no camera or microphone.
    .media = false,
    .media_stream = false,
    .web_audio = false,
    // The page draws nothing on a canvas.
    .webgl = false,
    .canvas_acceleration = false,
    // The page keeps its one setting, the theme, in local storage.
    .indexed_database = false,
    // The page fits its window; there is nothing to scroll smoothly.
    .smooth_scrolling = false,
    // Quirks exist for other sites' pages, never for ours.
    .site_specific_quirks = false,
    // Nothing in the page asks for full screen.
    .fullscreen = false,
};

// The bridge object is placed in the page before any page script runs.
inline constexpr bool bridge_exposed = true;

// The HTTPS origin meant for the shell's asset protocol; the program serves nothing there.
inline constexpr std::string_view asset_origin = "https://asset.localhost";

// The configured content security policy, in order; each HTML answer extends it with the
// page's script hashes.
inline constexpr std::array<std::string_view, 4> content_security_policy{
    "default-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "font-src 'self'",
    "img-src 'self' asset: https://asset.localhost",
};

// Addresses the URL opener may open for the page: the store listing's host and the maker's
// web site, any path.
inline constexpr std::array<std::string_view, 2> allowed_url_patterns{
    "https://appsource.microsoft.com/*",
    "https://corvane.com/*",
};

// The store listing of the maker's Excel add-in, as the page opens it.
inline constexpr std::string_view appstore_url =
    "https://appsource.microsoft.com/en-us/marketplace/apps?search=Corvane";

}  // namespace ambrel::shell::settings
