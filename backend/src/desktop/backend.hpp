#pragma once
// The platform's half of the shell: a window with a web view, its page origin, its message
// channel (only the transport: messages are read and answered by page_channel.hpp) and its
// event loop. One implementation per platform: gtk/, webview2/, or none/ in a build that has no
// web view.

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "base/result.hpp"
#include "config/app_config.hpp"
#include "desktop/invoke_router.hpp"

namespace ambrel::desktop {

class BackendApp {
 public:
  virtual ~BackendApp() = default;
  // Runs the event loop on the calling (main) thread until the last window is closed.
  // Returns the loop's exit status.
  [[nodiscard]] virtual int run_event_loop() = 0;
};

// Creates the windows that `config` creates at start, each with its web view loading its page,
// and routes their page calls through `router`. Fails when there is no display, no web view,
// or a window cannot be created. Never throws.
[[nodiscard]] Result<std::unique_ptr<BackendApp>> create_backend_app(config::AppConfig config,
                                                                     InvokeRouter router) noexcept;

// What each backend's create_backend_app does around its own application type: `App(config,
// router)` for the configuration's first window, then `app->open(window)`, which answers a
// Status. A configuration without a window, and any exception, become the shell's error.
template <typename App>
[[nodiscard]] Result<std::unique_ptr<BackendApp>> open_backend_app(config::AppConfig config,
                                                                   InvokeRouter router) noexcept {
  constexpr const char* doing = "open the window";
  try {
    if (config.windows.empty()) return fail(doing, "the configuration declares no window");
    const config::WindowConfig window = config.windows.front();
    auto app = std::make_unique<App>(std::move(config), std::move(router));
    if (Status opened = app->open(window); !opened) return fail(std::move(opened.error()));
    return std::unique_ptr<BackendApp>(std::move(app));
  } catch (const std::bad_alloc&) {
    return fail(doing, "out of memory while creating the window");
  } catch (const std::exception& error) {
    return fail(doing, error.what());
  } catch (...) {
    return fail(doing, "the window could not be created");
  }
}

// The transport of this backend's message channel, as the bridge script takes it
// (core_bridge_script in bridge_scripts.hpp): a JavaScript expression that gives a function
// from a message text to a promise of the reply text, or null when the page has no channel.
[[nodiscard]] std::string backend_post_snippet();

// The launcher of this platform: hands addresses and paths to the system.
[[nodiscard]] std::unique_ptr<Launcher> make_system_launcher();

}  // namespace ambrel::desktop
