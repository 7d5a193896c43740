#pragma once
// The few COM tools the WebView2 backend needs: owning pointers, handlers made from lambdas,
// texts the runtime allocates, and failed calls as Errors. mingw-w64 ships WRL's ComPtr but not
// its Callback (wrl/event.h), so handlers are made here.

#include <WebView2.h>
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace ambrel::desktop::webview2 {

using Microsoft::WRL::ComPtr;

// A text the runtime allocated with CoTaskMemAlloc (an out-parameter LPWSTR), freed here.
class CoTaskText {
 public:
  CoTaskText() = default;
  ~CoTaskText() { CoTaskMemFree(text_); }
  CoTaskText(const CoTaskText&) = delete;
  CoTaskText& operator=(const CoTaskText&) = delete;
  [[nodiscard]] LPWSTR* put() {
    CoTaskMemFree(text_);
    text_ = nullptr;
    return &text_;
  }
  [[nodiscard]] std::wstring_view view() const {
    return text_ != nullptr ? std::wstring_view(text_) : std::wstring_view();
  }

 private:
  LPWSTR text_ = nullptr;
};

// UTF-16 from the system to UTF-8 and back (invalid input becomes U+FFFD).
[[nodiscard]] std::string utf8_of(std::wstring_view wide);
[[nodiscard]] std::wstring wide_of(std::string_view utf8);

// The Error of a COM, WebView2 or Win32 call that failed with `result` while doing `what`
// ("create the web view"): `failure` and the system's words with the code, "the web view
// could not be created: Class not registered (0x80040154)", or without `failure` the system's
// words alone. The system code is `result`. Every failure of this backend is made here.
[[nodiscard]] Error hresult_error(std::string what, HRESULT result, std::string_view failure = {});

// The calling thread's last Win32 error as an HRESULT: read it right after the call that
// failed, before anything else can set it.
[[nodiscard]] HRESULT last_error();

template <typename Interface, typename Method>
class HandlerOf;

// A COM object implementing the handler interface `Interface` (whose one method is Invoke)
// by calling a function. It is apartment-bound like everything of the web view: the runtime
// calls it on the window's thread. An exception from the function becomes E_FAIL.
template <typename Interface, typename... Args>
class HandlerOf<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  HandlerOf(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}
  HandlerOf(const HandlerOf&) = delete;
  HandlerOf& operator=(const HandlerOf&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return function_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  ~HandlerOf() = default;
  IID iid_;
  Function function_;
  std::atomic<ULONG> references_{1};
};

template <typename Interface>
using Handler = HandlerOf<Interface, decltype(&Interface::Invoke)>;

// A new handler for `Interface` (its IID is `iid`), owned by the returned pointer.
template <typename Interface>
[[nodiscard]] ComPtr<Interface> make_handler(const IID& iid,
                                             typename Handler<Interface>::Function function) {
  ComPtr<Interface> handler;
  handler.Attach(new Handler<Interface>(iid, std::move(function)));
  return handler;
}

}  // namespace ambrel::desktop::webview2
