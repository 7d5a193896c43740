#pragma once
// Every setting of the application, fixed at build time. Nothing here is read from a file,
// the environment, the command line or the registry.

#include <array>
#include <string_view>

namespace ambrel::config::settings {

// Identity (the version is config/version.hpp, generated from the build's project version).
inline constexpr std::string_view product_name = "Corvane Ambrel";
// The maker's domain (corvane.com) labels reversed, then "ambrel".
inline constexpr std::string_view identifier = "com.corvane.ambrel";

// The one window. Each flag is either applied by the window backend or held by a static_assert
// below to the one value the backend gives the window anyway.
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
  bool transparent;
  bool always_on_top;
  bool always_on_bottom;
  bool skip_taskbar;
  bool content_protected;
  bool zoom_hotkeys_enabled;
  bool incognito;
  bool javascript_enabled;

  friend constexpr bool operator==(const WindowSettings&, const WindowSettings&) = default;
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
    .maximizable = false,
    .minimizable = true,
    .closable = true,
    .fullscreen = false,
    .maximized = false,
    .visible = true,
    .focused = true,
    .focusable = true,
    .decorations = true,
    .transparent = false,
    .always_on_top = false,
    .always_on_bottom = false,
    .skip_taskbar = false,
    .content_protected = false,
    .zoom_hotkeys_enabled = false,
    .incognito = false,
    .javascript_enabled = true,
};

// What the GTK backend does whatever a flag says; a value other than the one it gives the
// window would be a setting nobody honours.
// The one window is opened at start; no code opens a window later.
static_assert(main_window.create_at_start);
// A window that cannot be resized cannot be maximised either: GTK gives it equal minimum and
// maximum size hints, and window managers then offer no maximise button.
static_assert(main_window.maximizable == main_window.resizable);
// GTK 3 has no way to take minimising away from a toplevel; the window manager offers it.
static_assert(main_window.minimizable);
// The web view paints an opaque background on an opaque visual.
static_assert(!main_window.transparent);
// Nothing keeps the window's content out of screen captures.
static_assert(!main_window.content_protected);
// WebKitGTK binds no zoom keys; only an application that binds them zooms.
static_assert(!main_window.zoom_hotkeys_enabled);
// Nor does GTK maximise a window that cannot be resized.
static_assert(main_window.resizable || !main_window.maximized);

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

}  // namespace ambrel::config::settings
