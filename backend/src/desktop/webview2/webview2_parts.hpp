#pragma once
// The pieces of the WebView2 backend, wired together by webview2_app.cpp. Everything here runs
// on the window's thread, a single-threaded apartment, as the web view requires.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "config/app_config.hpp"
#include "desktop/invoke_router.hpp"
#include "desktop/page_address.hpp"
#include "desktop/webview2/com.hpp"
#include "desktop/window_host.hpp"

namespace ambrel::desktop::webview2 {

// The WebView2 loader, WebView2Loader.dll from the program's own folder, and its entry point.
struct Loader {
  HMODULE module = nullptr;
  decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
  // The installed runtime's version, as the loader reports it.
  std::string runtime_version;
  // A limit for the web view's start shorter than the program's own, where the loader asks for
  // one (in milliseconds; 0: none). Only the loader's test double does, so that a test of the
  // deadline waits seconds: the real loader has no such entry point.
  unsigned long start_limit_ms = 0;
};

// Loads the loader next to the program and asks it for an installed runtime. Fails, saying
// which one is missing, without the loader or without the WebView2 Runtime.
[[nodiscard]] Result<Loader> load_webview2() noexcept;

// The web view's data folder of this user, which keeps the page's local storage (its theme)
// between runs: %LOCALAPPDATA%\<identifier>\WebView2. Empty when the system names no folder.
[[nodiscard]] std::wstring user_data_folder(const std::string& identifier);

// Makes this process aware of each monitor's scale, before any window exists: the manifest
// declares no awareness, and without it Windows stretches the window, text and all.
void make_aware_of_monitor_scales();

// The window that owns what the shell shows for the URL opener (null: none); the shell is
// asked to show nothing, but whatever it shows belongs to the program's window.
void set_shell_owner(HWND window);

// The background of the page's first theme, from its style sheet in `pages` (the first
// "--bg: #rrggbb" or "#rgb"); the system's window colour when the sheet names none.
[[nodiscard]] COLORREF page_background(config::PageServer pages);

// The application window holding the web view, made from the window settings.
class MainWindow final : public WindowHost {
 public:
  // Creates the window (not yet shown) with its title, its fixed inner size scaled for the
  // primary monitor, centred in that monitor's work area, `background` behind the web view,
  // and `icon_rgba` (32 x 32 RGBA) as its icon, which it is given as it is shown.
  [[nodiscard]] static Result<std::unique_ptr<MainWindow>> create(
      const config::WindowConfig& config, const std::vector<std::uint8_t>& icon_rgba,
      COLORREF background);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  [[nodiscard]] HWND handle() const { return window_; }
  // Whether the window still exists (the user has not closed it).
  [[nodiscard]] bool open() const { return window_ != nullptr; }
  // The controller of the web view that fills the window: it follows the window's size, is
  // hidden while the window is minimised, takes the focus when the window is activated, and
  // is closed, and the event loop ended, when the window is destroyed.
  void attach(ComPtr<ICoreWebView2Controller> controller);
  // Runs `remove` when the window is destroyed, before the controller is closed: it takes
  // back a handler of ours from the web view, so that nothing the handler points at (this
  // window, the router) is reached once the window is gone.
  void on_destroy(std::function<void()> remove);
  // Runs `end` when the session ends (WM_ENDSESSION): sign-out, shutdown, or the restart
  // manager closing the program. Without it the window is destroyed, as by the close button.
  void on_session_end(std::function<void()> end) { session_end_ = std::move(end); }
  // Takes our handlers back from the web view, then closes and releases its controller; the
  // window stays, ready for another web view.
  void close_web_view();
  // Runs `work` from the window's message loop, after the current message: for what must not
  // run inside one of the web view's own callbacks. Dropped if the window goes first.
  void later(std::function<void()> work);
  // Shows the window, brings it to the front and takes the focus; the web view gets it once
  // it is attached. Started minimised, it is shown minimised and takes nothing.
  void show();

  [[nodiscard]] std::string label() const override { return label_; }
  [[nodiscard]] std::string title() const override;
  void set_title(const std::string& title) override;
  [[nodiscard]] double scale_factor() const override;
  [[nodiscard]] PixelSize inner_size() const override;
  void set_inner_size(PixelSize logical) override;
  void close() override;

 private:
  MainWindow(std::string label, DWORD style, PixelSize logical, COLORREF background);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void fit_web_view();
  void focus_web_view();
  void follow_minimised(bool minimised);
  // The inner size in physical pixels at the window's current scale.
  [[nodiscard]] PixelSize physical_size() const;

  std::string label_;
  DWORD style_;
  PixelSize logical_size_;
  HBRUSH background_;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  bool minimised_ = false;
  bool active_ = false;  // the window is the active one (WM_ACTIVATE)
  RECT view_bounds_{};   // where the web view is, in the client area
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  ComPtr<ICoreWebView2Controller> controller_;
  std::vector<std::function<void()>> removals_;
  std::vector<std::function<void()>> queued_;
  std::function<void()> session_end_;
};

// Adds `handler` to an event of `view` (`add`, e.g. &ICoreWebView2::add_NavigationStarting)
// and has `window` remove it (`remove`) when it is destroyed.
template <typename Handler>
[[nodiscard]] HRESULT add_event_handler(
    MainWindow& window, ICoreWebView2* view,
    HRESULT (STDMETHODCALLTYPE ICoreWebView2::*add)(Handler*, EventRegistrationToken*),
    HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken), Handler* handler) {
  EventRegistrationToken token{};
  if (const HRESULT added = (view->*add)(handler, &token); FAILED(added)) return added;
  window.on_destroy([owner = ComPtr<ICoreWebView2>(view), remove, token] {
    (void)(owner.Get()->*remove)(token);
  });
  return S_OK;
}

// Sets the web view's settings as `window` says: scripts and the message channel on, zoom
// hot keys as configured, developer tools only in a debug build, no host objects, no status
// bar. Every other browser feature keeps the runtime's default.
[[nodiscard]] HRESULT apply_settings(ICoreWebView2* view, const config::WindowConfig& window);

// Answers every request of the page origin from `pages` (with the policy header on the
// document); any other address gets 403 and nothing is fetched. Every request the hook sees
// gets a response, a 500 with a plain text when nothing better can be made. Until `window` is
// destroyed; `environment` must outlive it.
[[nodiscard]] HRESULT serve_page_origin(MainWindow& window, ICoreWebView2* view,
                                        ICoreWebView2Environment* environment,
                                        config::PageServer pages);

// Keeps the page in the view until `window` is destroyed: every navigation away from the page
// origin is cancelled, in every frame, and a new window opens nothing.
[[nodiscard]] HRESULT guard_page(MainWindow& window, ICoreWebView2* view);

// Adds the bridge scripts to every document created from now on and answers the page calls of
// the message channel through `router` for `window`, each exactly once, until the window is
// destroyed. `added` is called once, with S_OK when every script is in place (the page may be
// loaded then) or the first failure. `router` must outlive `window`.
[[nodiscard]] HRESULT connect_bridge(MainWindow& window, ICoreWebView2* view,
                                     const std::vector<std::string>& scripts, InvokeRouter& router,
                                     std::function<void(HRESULT)> added);

// Tells `failed` of every exit of the web view's browser or main render process, until `window`
// is destroyed, from the window's message loop (never inside the runtime's event).
[[nodiscard]] HRESULT watch_processes(MainWindow& window, ICoreWebView2* view,
                                      std::function<void(COREWEBVIEW2_PROCESS_FAILED_KIND)> failed);

}  // namespace ambrel::desktop::webview2
