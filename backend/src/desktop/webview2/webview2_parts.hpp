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
};

// Loads the loader next to the program and asks it for an installed runtime. Fails, saying
// which one is missing, without the loader or without the WebView2 Runtime.
[[nodiscard]] Result<Loader> load_webview2() noexcept;

// The web view's data folder of this user, which keeps the page's local storage (its theme)
// between runs: %LOCALAPPDATA%\<identifier>\WebView2. Empty when the system names no folder.
[[nodiscard]] std::wstring user_data_folder(const std::string& identifier);

// The application window holding the web view, made from the window settings.
class MainWindow final : public WindowHost {
 public:
  // Creates the window (not yet shown) with its title, fixed inner size, centred on the
  // primary screen, and `icon_rgba` (32 x 32 RGBA) as its icon.
  [[nodiscard]] static Result<std::unique_ptr<MainWindow>> create(
      const config::WindowConfig& config, const std::vector<std::uint8_t>& icon_rgba);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  [[nodiscard]] HWND handle() const { return window_; }
  // The controller of the web view that fills the window: it follows the window's size and
  // is closed, and the event loop ended, when the window is destroyed.
  void attach(ComPtr<ICoreWebView2Controller> controller);
  // Runs `remove` when the window is destroyed, before the controller is closed: it takes
  // back a handler of ours from the web view, so that nothing the handler points at (this
  // window, the router) is reached once the window is gone.
  void on_destroy(std::function<void()> remove);
  // Shows the window and gives the web view the focus.
  void show();

  [[nodiscard]] std::string label() const override { return label_; }
  [[nodiscard]] std::string title() const override;
  void set_title(const std::string& title) override;
  [[nodiscard]] double scale_factor() const override;
  [[nodiscard]] PixelSize inner_size() const override;
  void set_inner_size(PixelSize logical) override;
  void close() override;

 private:
  MainWindow(std::string label, DWORD style);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void fit_web_view();
  // Takes our handlers back from the web view, then closes and releases its controller.
  void close_web_view();

  std::string label_;
  DWORD style_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  ComPtr<ICoreWebView2Controller> controller_;
  std::vector<std::function<void()>> removals_;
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
// bar, no built-in dialogs or context menu beyond the web view's own.
[[nodiscard]] HRESULT apply_settings(ICoreWebView2* view, const config::WindowConfig& window);

// Answers every request of the page origin from `pages` (with the policy header on the
// document); any other address gets 403 and nothing is fetched. Until `window` is destroyed;
// `environment` must outlive it.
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

}  // namespace ambrel::desktop::webview2
