// The WebView2 shell: the loader and runtime, the application window, its web view set up for
// the program's page, and the Windows message loop. The window is shown as soon as it exists;
// the web view starts asynchronously, its completions arriving through the message loop, so
// start-up pumps messages until each step has answered, within one deadline for them all.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "desktop/backend.hpp"
#include "desktop/webview2/webview2_parts.hpp"

namespace ambrel::desktop {
namespace {

using webview2::ComPtr;
using webview2::hresult_error;
using webview2::make_handler;
using Clock = std::chrono::steady_clock;

// The web view has this long, all its steps together, to start. A completion can be lost (a
// known fault of the runtime): without a limit the program would wait for ever, with an empty
// window and no word of why.
constexpr std::chrono::milliseconds start_limit{30'000};

// The limit for one start: the program's own, or a shorter one that its loader asks for.
std::chrono::milliseconds start_limit_of(const webview2::Loader& loader) {
  const std::chrono::milliseconds asked{loader.start_limit_ms};
  return asked.count() > 0 && asked < start_limit ? asked : start_limit;
}

std::string limit_text(std::chrono::milliseconds limit) {
  return limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " seconds"
                                   : std::to_string(limit.count()) + " milliseconds";
}

// A web view that could not be made is made again from a new environment, this many times in
// all and within that one deadline: a runtime update can remove the version an environment was
// made for, and a new environment takes the latest. A pause between two attempts gives an update
// under way time to finish, with the window still answering.
constexpr int web_view_attempts = 3;
constexpr std::chrono::milliseconds retry_pause{1000};

// The runtime's answer when another instance runs on the same data folder with other options.
constexpr HRESULT other_options = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Failures of the environment that the reference documents as a state of the machine or of the
// program, which no new attempt within seconds can mend: no COM or the wrong apartment, an
// unsupported browser folder, the data folder in use with other options, a disk full of old
// versions, no runtime at all, a file where the data folder belongs, a folder the user may not
// make. Any other failure (the runtime could not start, its version was removed) is tried again.
constexpr HRESULT lasting_environment_failures[] = {
    CO_E_NOTINITIALIZED,
    RPC_E_CHANGED_MODE,
    HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED),
    other_options,
    HRESULT_FROM_WIN32(ERROR_DISK_FULL),
    HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
    HRESULT_FROM_WIN32(ERROR_FILE_EXISTS),
    E_ACCESSDENIED,
};

// A page whose renderer dies this often this quickly is not brought back again.
constexpr std::size_t recoveries_allowed = 3;
constexpr std::chrono::seconds recovery_window{60};

constexpr int failure_status = 101;

// How waiting for an asynchronous step ended.
enum class Waited { answered, closed, late };

// Dispatches messages until `done` says so or `deadline` passes. `closed` when the message
// loop was told to end first (the window was closed); the quit message is then posted again for
// the caller's loop.
template <typename Done>
Waited pump_until(const Done& done, Clock::time_point deadline) {
  MSG message;
  while (!done()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Waited::late;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    while (!done() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        return Waited::closed;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return Waited::answered;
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

// The start-up failure `failure` with the runtime's `result`; when the runtime answers that
// another instance uses the data folder `folder` with other options, the report says so.
Error creation_error(std::string_view failure, HRESULT result, const std::wstring& folder) {
  if (result != other_options) return hresult_error(starting, result, failure);
  return hresult_error(starting, result,
                       std::string(failure) + ": another instance uses the same data folder (" +
                           webview2::utf8_of(folder) +
                           ") with other options; close it and start again");
}

// Whether a failed attempt at the web view is worth another from a new environment: a failure
// the runtime reported (not the deadline), which a new environment may mend.
bool worth_retrying(const Error& error, bool environment_step) {
  if (!error.system_code) return false;
  const auto result = static_cast<HRESULT>(*error.system_code);
  if (result == other_options) return false;
  if (!environment_step) return true;
  for (const HRESULT lasting : lasting_environment_failures) {
    if (result == lasting) return false;
  }
  return true;
}

// The report of a failure after start-up, in the form of the start-up's fatal reports: the
// thread, the place, and what happened.
void report_fatal(int line, const Error& error) {
  // stdio, not iostreams: with the C++ runtime linked in, std::cerr alone brings half a
  // megabyte of locale code into the program.
  const std::string report =
      "thread 'main' failed at backend/src/desktop/webview2/webview2_app.cpp:" +
      std::to_string(line) + ":\nerror while running the application: " + error.text + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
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

  // Only what the window needs comes before it is on the screen: the monitors' scales, and the
  // loader and runtime (without them no window may appear). COM, and with it the libraries it
  // loads, waits until the window is shown.
  Status open(const config::WindowConfig& window) {
    // Before any window: from now on Windows gives this process each monitor's real scale.
    webview2::make_aware_of_monitor_scales();

    Result<webview2::Loader> loader = webview2::load_webview2();
    if (!loader) return fail(std::move(loader.error()));
    loader_ = std::move(*loader);

    auto created = webview2::MainWindow::create(window, config_.default_window_icon_rgba,
                                                webview2::page_background(config_.pages));
    if (!created) return fail(std::move(created.error()));
    window_ = std::move(*created);
    window_->on_session_end([this] { end_session(); });
    // Shown at once, in the page's colour; the web view fills it once it has started.
    if (window.settings.visible) window_->show();

    // The web view lives in a single-threaded apartment: this thread, with its message loop.
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(apartment)) {
      return fail(hresult_error(starting, apartment, "the window thread cannot host the web view"));
    }
    apartment_ = true;
    // Closed by the user before the web view was ready: not a failure, the program just ends.
    return start_web_view();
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
  // The environment, the controller, the page's set-up and its first load. Succeeds also when
  // the window was closed meanwhile: the message loop then ends at once, with 0.
  Status start_web_view() {
    deadline_ = Clock::now() + start_limit_of(loader_);
    if (Status step = make_web_view(); !step || !window_->open()) return step;
    if (Status step = prepare_page(); !step || !window_->open()) return step;
    const config::WindowConfig& window = config_.windows.front();
    if (const HRESULT went =
            view_->Navigate(webview2::wide_of(page_address(http_page_origin, window.url)).c_str());
        FAILED(went))
      return fail(hresult_error("load the page", went, "the page could not be loaded"));
    return {};
  }

  // The environment and the controller. A failed attempt is made again from a new environment
  // when a new one may mend it, up to web_view_attempts in all, within the one deadline.
  Status make_web_view() {
    for (int attempt = 1;; ++attempt) {
      bool environment_step = true;
      Status made = create_environment();
      if (made && window_->open()) {
        environment_step = false;
        made = create_controller();
      }
      if (made || !window_->open()) return made;
      if (!worth_retrying(made.error(), environment_step)) return made;
      if (attempt == web_view_attempts) {
        made.error().text +=
            " (" + std::to_string(attempt) + " attempts, each from a new environment)";
        return made;
      }
      environment_.Reset();
      // The pause, with the window answering; closed meanwhile, the program just ends.
      const Clock::time_point resume = std::min(Clock::now() + retry_pause, deadline_);
      if (pump_until([&] { return !window_->open(); }, resume) != Waited::late) return {};
      if (Clock::now() >= deadline_) return made;
    }
  }

  // Waits for `answer` of the step `step` (its name for the report, with the call that was
  // not answered). Fails when the deadline passes first.
  // A window closed meanwhile is not a failure, whatever the step answered by then: the
  // runtime itself answers E_ABORT to a controller whose parent is destroyed. The caller then
  // goes no further (`window_->open()` is false).
  template <typename Made>
  Status wait_for(const Answer<Made>& answer, std::string_view step) {
    switch (pump_until([&] { return answer.answered || !window_->open(); }, deadline_)) {
      case Waited::answered:
      case Waited::closed:
        return {};
      case Waited::late:
        break;
    }
    return fail(starting, "the web view did not start within " +
                              limit_text(start_limit_of(loader_)) + ": " + std::string(step) +
                              " never answered");
  }

  Status create_environment() {
    const std::wstring& data = data_folder();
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
    if (FAILED(started)) return fail(creation_error(no_environment, started, data));
    if (Status waited = wait_for(
            *answer, "the WebView2 environment (CreateCoreWebView2EnvironmentWithOptions)");
        !waited || !answer->answered || !window_->open())
      return waited;
    if (FAILED(answer->outcome)) return fail(creation_error(no_environment, answer->outcome, data));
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
    if (FAILED(started)) return fail(creation_error(no_web_view, started, data_folder()));
    if (Status waited =
            wait_for(*answer, "the web view's controller (CreateCoreWebView2Controller)");
        !waited || !answer->answered || !window_->open())
      return waited;
    if (FAILED(answer->outcome))
      return fail(creation_error(no_web_view, answer->outcome, data_folder()));
    ComPtr<ICoreWebView2Controller> controller = std::move(answer->made);
    if (const HRESULT got = controller->get_CoreWebView2(&view_); FAILED(got))
      return fail(hresult_error(starting, got, no_web_view));
    window_->attach(std::move(controller));
    return {};
  }

  // Settings, the page origin, the guard, the process watch and the bridge, all in place before
  // the first load.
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
    if (const HRESULT watched = webview2::watch_processes(
            *window_, view_.Get(),
            [this](COREWEBVIEW2_PROCESS_FAILED_KIND kind) { recover(kind); });
        FAILED(watched))
      return fail(
          hresult_error(starting, watched, "the web view's processes could not be watched"));
    if (!config_.bridge_exposed) return {};

    auto answer = std::make_shared<Answer<IUnknown>>();
    const HRESULT connected = webview2::connect_bridge(
        *window_, view_.Get(), config_.bridge_scripts, router_,
        [answer](HRESULT result) { answer->take(result, nullptr, false); });
    if (FAILED(connected)) return fail(hresult_error(starting, connected, no_bridge));
    if (Status waited =
            wait_for(*answer, "the bridge scripts (AddScriptToExecuteOnDocumentCreated)");
        !waited || !answer->answered || !window_->open())
      return waited;
    if (FAILED(answer->outcome)) return fail(hresult_error(starting, answer->outcome, no_bridge));
    return {};
  }

  // A process of the web view ended. The render process: the runtime shows its error page
  // until the page is loaded again. The browser process: the view is closed for good and is
  // made again from a new environment. Neither is tried for ever.
  void recover(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    if (!window_->open()) return;
    const Clock::time_point now = Clock::now();
    while (!recoveries_.empty() && now - recoveries_.front() > recovery_window) {
      recoveries_.pop_front();
    }
    if (recoveries_.size() >= recoveries_allowed) {
      give_up(__LINE__, Error{"recover the web view",
                              "the web view failed " + std::to_string(recoveries_.size() + 1) +
                                  " times within a minute; it is not started again",
                              std::nullopt});
      return;
    }
    recoveries_.push_back(now);
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
      if (const HRESULT reloaded = view_->Reload(); FAILED(reloaded)) {
        give_up(__LINE__, hresult_error("reload the page", reloaded,
                                        "the page could not be loaded again after its renderer "
                                        "ended"));
      }
      return;
    }
    window_->close_web_view();
    view_.Reset();
    environment_.Reset();
    if (Status started = start_web_view(); !started) {
      Error error = std::move(started.error());
      error.text =
          "the web view's browser process ended and the web view could not be made "
          "again: " +
          error.text;
      give_up(__LINE__, error);
    }
  }

  // The session ends. The system may end the process as soon as the window has answered, so the
  // process ends here, as after the close button: the web view closed (our handlers taken back
  // first), the view and the environment released, and exit status 0. Nothing queued runs.
  [[noreturn]] void end_session() {
    DestroyWindow(window_->handle());
    view_.Reset();
    environment_.Reset();
    // Not CoUninitialize: it may run the message loop, and with it a page call still queued.
    std::fflush(nullptr);
    std::exit(0);
  }

  // The web view is gone and cannot come back: rather than a window that shows nothing and
  // ignores the user, the program ends with the start-up failure's status.
  void give_up(int line, const Error& error) {
    report_fatal(line, error);
    window_->close_web_view();
    PostQuitMessage(failure_status);
  }

  // The web view's data folder of this user (empty when the system names none).
  const std::wstring& data_folder() {
    if (!data_folder_) data_folder_ = webview2::user_data_folder(config_.identifier);
    return *data_folder_;
  }

  config::AppConfig config_;
  InvokeRouter router_;
  std::optional<std::wstring> data_folder_;
  bool apartment_ = false;
  webview2::Loader loader_;
  std::unique_ptr<webview2::MainWindow> window_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2> view_;
  Clock::time_point deadline_;
  std::deque<Clock::time_point> recoveries_;  // recent recoveries, oldest first
};

}  // namespace

Result<std::unique_ptr<BackendApp>> create_backend_app(config::AppConfig config,
                                                       InvokeRouter router) noexcept {
  return open_backend_app<WebView2App>(std::move(config), std::move(router));
}

}  // namespace ambrel::desktop
