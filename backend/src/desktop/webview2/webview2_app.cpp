// The WebView2 shell: the loader and runtime, the application window, its web view set up for
// the program's page, and the Windows message loop. The web view starts asynchronously; its
// completions arrive through the message loop, so start-up pumps messages until each step
// has answered, and only then reports the application built.
#include <memory>

#include "desktop/backend.hpp"
#include "desktop/webview2/webview2_parts.hpp"

namespace ambrel::desktop {
namespace {

using webview2::ComPtr;
using webview2::hresult_error;
using webview2::make_handler;

// Dispatches messages until `done` says so. False when the message loop was told to end
// first (the window was closed); the quit message is then posted again for the caller's loop.
template <typename Done>
bool pump_until(const Done& done) {
  MSG message;
  while (!done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

// What an asynchronous start-up step answered: its result and the object it made, if any.
template <typename Made>
struct Answer {
  bool answered = false;
  HRESULT outcome = E_PENDING;
  ComPtr<Made> made;

  // A success that made nothing, where something was to be made, is a failure too.
  void take(HRESULT result, Made* object, bool expects_object = true) {
    answered = true;
    made = object;
    outcome = FAILED(result) || object != nullptr || !expects_object ? result : E_POINTER;
  }
};

constexpr const char* starting = "start the web view";
constexpr std::string_view no_environment = "the WebView2 environment could not be created";
constexpr std::string_view no_web_view = "the web view could not be created";
constexpr std::string_view no_bridge = "the bridge could not be placed in the page";

// Start-up gave up: the user closed the window before the web view had answered.
tl::unexpected<Error> closed_while_starting() {
  return fail(starting, "the window was closed while the web view was starting");
}

class WebView2App final : public BackendApp {
 public:
  WebView2App(config::AppConfig config, InvokeRouter router)
      : config_(std::move(config)), router_(std::move(router)) {}

  ~WebView2App() override {
    window_.reset();  // closes the web view's controller with the window
    view_.Reset();
    environment_.Reset();
    if (loader_.module != nullptr) FreeLibrary(loader_.module);
    if (apartment_) CoUninitialize();
  }
  WebView2App(const WebView2App&) = delete;
  WebView2App& operator=(const WebView2App&) = delete;

  Status open(const config::WindowConfig& window) {
    // The web view lives in a single-threaded apartment: this thread, with its message loop.
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(apartment)) {
      return fail(hresult_error(starting, apartment, "the window thread cannot host the web view"));
    }
    apartment_ = true;

    Result<webview2::Loader> loader = webview2::load_webview2();
    if (!loader) return fail(std::move(loader.error()));
    loader_ = std::move(*loader);

    auto created = webview2::MainWindow::create(window, config_.default_window_icon_rgba);
    if (!created) return fail(std::move(created.error()));
    window_ = std::move(*created);

    if (Status step = create_environment(); !step) return step;
    if (Status step = create_controller(); !step) return step;
    if (Status step = prepare_page(); !step) return step;

    if (const HRESULT went =
            view_->Navigate(webview2::wide_of(page_address(http_page_origin, window.url)).c_str());
        FAILED(went))
      return fail(hresult_error("load the page", went, "the page could not be loaded"));
    if (window.settings.visible) window_->show();
    return {};
  }

  int run_event_loop() override {
    MSG message;
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return got == 0 ? static_cast<int>(message.wParam) : 1;
  }

 private:
  Status create_environment() {
    const std::wstring data = webview2::user_data_folder(config_.identifier);
    if (data.empty()) return fail(starting, "the user has no local application data folder");
    // The answer outlives this call if the runtime answers after start-up gave up.
    auto answer = std::make_shared<Answer<ICoreWebView2Environment>>();
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [answer](HRESULT result, ICoreWebView2Environment* environment) {
          answer->take(result, environment);
          return S_OK;
        });
    const HRESULT started =
        loader_.create_environment(nullptr, data.c_str(), nullptr, handler.Get());
    if (FAILED(started)) return fail(hresult_error(starting, started, no_environment));
    if (!pump_until([&] { return answer->answered; })) return closed_while_starting();
    if (FAILED(answer->outcome))
      return fail(hresult_error(starting, answer->outcome, no_environment));
    // Taken, not shared: the handler (and with it the answer) may live on in the runtime.
    environment_.Swap(answer->made);
    return {};
  }

  Status create_controller() {
    auto answer = std::make_shared<Answer<ICoreWebView2Controller>>();
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [answer](HRESULT result, ICoreWebView2Controller* made) {
          answer->take(result, made);
          return S_OK;
        });
    const HRESULT started =
        environment_->CreateCoreWebView2Controller(window_->handle(), handler.Get());
    if (FAILED(started)) return fail(hresult_error(starting, started, no_web_view));
    if (!pump_until([&] { return answer->answered; })) return closed_while_starting();
    if (FAILED(answer->outcome)) return fail(hresult_error(starting, answer->outcome, no_web_view));
    ComPtr<ICoreWebView2Controller> controller = std::move(answer->made);
    if (const HRESULT got = controller->get_CoreWebView2(&view_); FAILED(got))
      return fail(hresult_error(starting, got, no_web_view));
    window_->attach(std::move(controller));
    return {};
  }

  // Settings, the page origin, the guard and the bridge, all in place before the first load.
  Status prepare_page() {
    const config::WindowConfig& window = config_.windows.front();
    if (const HRESULT set = webview2::apply_settings(view_.Get(), window); FAILED(set))
      return fail(hresult_error(starting, set, "the web view's settings could not be applied"));
    if (const HRESULT served =
            webview2::serve_page_origin(*window_, view_.Get(), environment_.Get(), config_.pages);
        FAILED(served))
      return fail(hresult_error(starting, served, "the page origin could not be served"));
    if (const HRESULT guarded = webview2::guard_page(*window_, view_.Get()); FAILED(guarded))
      return fail(hresult_error(starting, guarded, "the page could not be guarded"));
    if (!config_.bridge_exposed) return {};

    auto answer = std::make_shared<Answer<IUnknown>>();
    const HRESULT connected = webview2::connect_bridge(
        *window_, view_.Get(), config_.bridge_scripts, router_,
        [answer](HRESULT result) { answer->take(result, nullptr, false); });
    if (FAILED(connected)) return fail(hresult_error(starting, connected, no_bridge));
    if (!pump_until([&] { return answer->answered; })) return closed_while_starting();
    if (FAILED(answer->outcome)) return fail(hresult_error(starting, answer->outcome, no_bridge));
    return {};
  }

  config::AppConfig config_;
  InvokeRouter router_;
  bool apartment_ = false;
  webview2::Loader loader_;
  std::unique_ptr<webview2::MainWindow> window_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2> view_;
};

}  // namespace

Result<std::unique_ptr<BackendApp>> create_backend_app(config::AppConfig config,
                                                       InvokeRouter router) noexcept {
  return open_backend_app<WebView2App>(std::move(config), std::move(router));
}

}  // namespace ambrel::desktop
