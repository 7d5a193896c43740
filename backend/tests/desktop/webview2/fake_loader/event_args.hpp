/*
 * Supplies the COM objects that pass between the fake browser and the program's event handlers.
 * The raising code builds an argument object from plain values, a handler reads it through the
 * get_ methods and answers through the put_ methods, and the raising code then reads that answer
 * back through accessors such as response(), cancelled() and handled(). Interface methods the fake
 * does not play go to unexpected(), so a program that starts to use one gets that result. Classes
 * that hold interface pointers also override last_reference_dropped(), while those with only
 * strings and numbers have nothing to release.
 */
#pragma once
// The event arguments the fake raises, the request it describes and the response the program
// makes through the environment. Each keeps what it was given and drops its references when its
// last one goes.

#include <string>

#include "fake_object.hpp"

namespace ambrel::fake_webview2 {

// Status, reason and headers are the object's own copies, so the caller's buffers may go after
// construction. The body stays a stream, and describe() reads it only when asked.
class FakeWebResourceResponse final : public FakeObject<ICoreWebView2WebResourceResponse> {
 public:
  // content may be null: the tests make a 404 response without a stream.
  FakeWebResourceResponse(IStream* content, int status, const wchar_t* reason,
                          const wchar_t* headers);

  // "<status> <reason> | <headers, CR LF as " | "> | body=<bytes> sha256=<hex>"; reads the
  // content stream, as the runtime would when it serves the response.
  [[nodiscard]] std::string describe();

  // The fake's own response behind an interface pointer, or null for any other object.
  static FakeWebResourceResponse* ours(ICoreWebView2WebResourceResponse* response);

  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  // __func__ holds the bare method name without its class, here "put_Content".
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return unexpected(__func__); }

 private:
  // Needed because content_ is a raw interface pointer that does not release itself; the strings
  // clean up on their own.
  void last_reference_dropped() override;

  // Null stands for a response without a body.
  IStream* content_ = nullptr;
  int status_;
  std::wstring reason_;
  std::wstring headers_;
};

// Describes a request by its URI alone. No field holds a method, so the constructor cannot vary
// what get_Method gives.
class FakeWebResourceRequest final : public FakeObject<ICoreWebView2WebResourceRequest> {
 public:
  explicit FakeWebResourceRequest(std::wstring uri);

  // The caller frees the text with CoTaskMemFree, so it must be a separate allocation and not a
  // pointer into uri_.
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override {
    return unexpected(__func__);
  }

 private:
  std::wstring uri_;
};

class FakeWebResourceRequestedEventArgs final
    : public FakeObject<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // Takes a URI and not a request object, so the request that handlers see is not one the caller
  // supplies.
  FakeWebResourceRequestedEventArgs(const std::wstring& uri,
                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);

  // The response a handler set, or null.
  [[nodiscard]] ICoreWebView2WebResourceResponse* response() const { return response_; }

  // Handlers release the request they get here, so each call has to hand out a reference of its
  // own.
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
  // A handler may release its own reference straight after this call, so the arguments must hold
  // one to keep the response alive until it is read.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  // Without deferrals a handler has to set its response before its Invoke returns.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;

 private:
  void last_reference_dropped() override;

  ICoreWebView2WebResourceRequest* request_ = nullptr;
  // Stays null until a handler calls put_Response, which is how a request nobody answered is told
  // apart.
  ICoreWebView2WebResourceResponse* response_ = nullptr;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
};

// One stored text stands behind both message getters, next to the source URI a handler uses to
// decide whether to answer.
class FakeWebMessageReceivedEventArgs final
    : public FakeObject<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeWebMessageReceivedEventArgs(std::wstring source, std::wstring message);

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override;
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override;
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) override;

 private:
  std::wstring source_;
  std::wstring message_;
};

// Serves top-level and frame navigations alike. Nothing here tells them apart, so that knowledge
// stays with the code that raises the event.
class FakeNavigationStartingEventArgs final
    : public FakeObject<ICoreWebView2NavigationStartingEventArgs> {
 public:
  FakeNavigationStartingEventArgs(std::wstring uri, UINT64 navigation_id, bool user_initiated);

  // Compares with FALSE and not TRUE, because a BOOL is an int and every nonzero value means yes.
  [[nodiscard]] bool cancelled() const { return cancel_ != FALSE; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) override;
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override;
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigation_id) override;

 private:
  std::wstring uri_;
  UINT64 navigation_id_;
  BOOL user_initiated_;
  // A handler that does nothing leaves this FALSE, and the navigation counts as not cancelled.
  BOOL cancel_ = FALSE;
};

// Records the two separate answers a handler can give: that it dealt with the request, and a web
// view to open it in. A handler that only sets Handled leaves new_window_set() false.
class FakeNewWindowRequestedEventArgs final
    : public FakeObject<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit FakeNewWindowRequestedEventArgs(std::wstring uri);

  [[nodiscard]] bool handled() const { return handled_ != FALSE; }
  [[nodiscard]] bool new_window_set() const { return new_window_ != nullptr; }

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* new_window) override;
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** new_window) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override;
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user_initiated) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
    return unexpected(__func__);
  }

 private:
  // Needed for new_window_, the one interface pointer held here.
  void last_reference_dropped() override;

  std::wstring uri_;
  BOOL handled_ = FALSE;
  ICoreWebView2* new_window_ = nullptr;
};

class FakeProcessFailedEventArgs final : public FakeObject<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit FakeProcessFailedEventArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// Stores only the id, so success and error status cannot differ between two of these objects.
class FakeNavigationCompletedEventArgs final
    : public FakeObject<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  explicit FakeNavigationCompletedEventArgs(UINT64 navigation_id);

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override;
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigation_id) override;

 private:
  UINT64 navigation_id_;
};

}  // namespace ambrel::fake_webview2
