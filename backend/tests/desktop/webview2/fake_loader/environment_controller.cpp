#include "environment_controller.hpp"

#include <array>
#include <cstdio>

#include "event_args.hpp"
#include "message_loop.hpp"
#include "step_answers.hpp"
#include "webview_settings.hpp"

namespace ambrel::fake_webview2 {
namespace {

std::string hex(HWND window) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
  return text.data();
}

std::string window_text(HWND window) {
  std::array<wchar_t, 512> text{};
  GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  return utf8(text.data());
}

// The runtime needs the calling thread in a single-threaded apartment.
HRESULT check_apartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&type, &qualifier))) {
    log_line(
        "error CreateCoreWebView2EnvironmentWithOptions: COM is not initialised on the "
        "calling thread");
    return CO_E_NOTINITIALIZED;
  }
  if (type != APTTYPE_STA && type != APTTYPE_MAINSTA) {
    log_line(
        "error CreateCoreWebView2EnvironmentWithOptions: the calling thread is not in a "
        "single-threaded apartment");
    return RPC_E_CHANGED_MODE;
  }
  return S_OK;
}

}  // namespace

FakeEnvironment::FakeEnvironment()
    : FakeObject("ICoreWebView2Environment", {IID_ICoreWebView2Environment}) {}

HRESULT FakeEnvironment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  if (handler == nullptr) return E_POINTER;
  if (!IsWindow(parent)) {
    log_line("error CreateCoreWebView2Controller: the parent is not a window");
    return E_INVALIDARG;
  }
  RECT client{};
  GetClientRect(parent, &client);
  log_line("controller parent=" + hex(parent) + " parent-title=" + window_text(parent) +
           " client=" + std::to_string(client.right - client.left) + "x" +
           std::to_string(client.bottom - client.top));
  handler->AddRef();
  AddRef();
  answer_step("controller", [this, parent, handler](HRESULT result) {
    if (FAILED(result)) {
      handler->Invoke(result, nullptr);
    } else {
      auto* controller = new FakeController(*this, parent);
      handler->Invoke(S_OK, controller);
      controller->Release();
    }
    handler->Release();
    Release();
  });
  return S_OK;
}

HRESULT FakeEnvironment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                   LPCWSTR headers,
                                                   ICoreWebView2WebResourceResponse** response) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  if (response == nullptr) return E_POINTER;
  *response = nullptr;
  if (const HRESULT failure = failure_for("response"); FAILED(failure)) return failure;
  *response = new FakeWebResourceResponse(content, status, reason, headers);
  return S_OK;
}

FakeController::FakeController(FakeEnvironment& environment, HWND parent)
    : FakeObject("ICoreWebView2Controller", {IID_ICoreWebView2Controller}),
      web_view_(new FakeWebView(parent)) {
  store<FakeEnvironment>(environment_, &environment);
  GetClientRect(parent, &bounds_);
}

HRESULT FakeController::usable(const char* method) const {
  if (const HRESULT hr = guard(method); FAILED(hr)) return hr;
  // Closed by the runtime with its browser process: the program learns it from ProcessFailed.
  if (!closed_ && web_view_ != nullptr && web_view_->browser_exited()) {
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  if (!closed_) return S_OK;
  log_line(std::string("error ICoreWebView2Controller::") + method + " called after Close");
  return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

void FakeController::release_own_references() {
  if (web_view_ != nullptr) web_view_->shut_down();
  store<FakeWebView>(web_view_, nullptr);
  store<FakeEnvironment>(environment_, nullptr);
}

HRESULT FakeController::get_IsVisible(BOOL* visible) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  if (visible == nullptr) return E_POINTER;
  *visible = visible_;
  return S_OK;
}

HRESULT FakeController::put_IsVisible(BOOL visible) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  visible_ = visible;
  log_line(std::string("visible ") + (visible ? "1" : "0"));
  return S_OK;
}

HRESULT FakeController::get_Bounds(RECT* bounds) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  if (bounds == nullptr) return E_POINTER;
  *bounds = bounds_;
  return S_OK;
}

HRESULT FakeController::put_Bounds(RECT bounds) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  bounds_ = bounds;
  log_line("bounds " + std::to_string(bounds.left) + "," + std::to_string(bounds.top) + " " +
           std::to_string(bounds.right - bounds.left) + "x" +
           std::to_string(bounds.bottom - bounds.top));
  return S_OK;
}

HRESULT FakeController::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  log_line("focus reason=" + std::to_string(static_cast<int>(reason)));
  return S_OK;
}

HRESULT FakeController::NotifyParentWindowPositionChanged() {
  return usable(__func__);
}

HRESULT FakeController::Close() {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  if (closed_) return S_OK;
  closed_ = true;
  // The runtime drops the program's handlers at Close, but a handler the program never took
  // back may still point at what the program has freed by then.
  if (web_view_ != nullptr && !web_view_->browser_exited()) {
    if (const int left = web_view_->handlers_registered(); left > 0) {
      log_line("error handlers still registered at Close: " + std::to_string(left));
    }
  }
  release_own_references();
  log_line("closed");
  return S_OK;
}

HRESULT FakeController::get_CoreWebView2(ICoreWebView2** web_view) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  if (web_view == nullptr) return E_POINTER;
  *web_view = web_view_;
  web_view_->AddRef();
  return S_OK;
}

}  // namespace ambrel::fake_webview2

using namespace ambrel::fake_webview2;

// The loader's entry points (named in loader.def, so undecorated).

STDAPI CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  log_line("environment user-data=" + utf8(user_data_folder) + " browser-folder=" +
           utf8(browser_folder) + " options=" + (options == nullptr ? "null" : "given"));
  if (handler == nullptr) return E_POINTER;
  if (const HRESULT hr = check_apartment(); FAILED(hr)) return hr;
  handler->AddRef();
  answer_step("environment", [handler](HRESULT result) {
    if (FAILED(result)) {
      handler->Invoke(result, nullptr);
    } else {
      auto* environment = new FakeEnvironment();
      handler->Invoke(S_OK, environment);
      environment->Release();
    }
    handler->Release();
  });
  return S_OK;
}

STDAPI GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  return co_string(L"fake-test-double", version);
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) {
    ledger_report();
    // Unloaded while the process goes on: nothing of this copy may stay behind.
    if (reserved == nullptr) close_message_windows(module);
  }
  return TRUE;
}
