#include "event_args.hpp"

#include <mutex>
#include <set>

namespace ambrel::fake_webview2 {
namespace {

std::mutex responses_mutex;
std::set<const void*> responses;  // every FakeWebResourceResponse, as its interface pointer

std::wstring or_empty(const wchar_t* text) {
  return text == nullptr ? std::wstring() : text;
}

std::string replace_line_ends(std::string text) {
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 3)) {
    text.replace(at, 2, " | ");
  }
  return text;
}

// The message as a JSON string literal, as the runtime gives a string posted by the page.
std::wstring json_string(const std::wstring& text) {
  std::wstring out = L"\"";
  for (const wchar_t c : text) {
    if (c == L'"' || c == L'\\') {
      out += L'\\';
      out += c;
    } else if (c < 0x20) {
      static constexpr wchar_t digits[] = L"0123456789abcdef";
      out += L"\\u00";
      out += digits[c >> 4];
      out += digits[c & 0x0f];
    } else {
      out += c;
    }
  }
  return out + L"\"";
}

HRESULT put_bool(BOOL value, BOOL* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

FakeWebResourceResponse::FakeWebResourceResponse(IStream* content, int status,
                                                 const wchar_t* reason, const wchar_t* headers)
    : FakeObject("ICoreWebView2WebResourceResponse", {IID_ICoreWebView2WebResourceResponse}),
      status_(status),
      reason_(or_empty(reason)),
      headers_(or_empty(headers)) {
  store(content_, content);
  const std::lock_guard lock(responses_mutex);
  responses.insert(static_cast<ICoreWebView2WebResourceResponse*>(this));
}

FakeWebResourceResponse* FakeWebResourceResponse::ours(ICoreWebView2WebResourceResponse* response) {
  const std::lock_guard lock(responses_mutex);
  if (responses.count(response) == 0) return nullptr;
  return static_cast<FakeWebResourceResponse*>(response);
}

std::string FakeWebResourceResponse::describe() {
  std::string body;
  if (content_ != nullptr) {
    char buffer[4096];
    ULONG read = 0;
    while (SUCCEEDED(content_->Read(buffer, sizeof buffer, &read)) && read > 0) {
      body.append(buffer, read);
    }
  }
  return std::to_string(status_) + " " + utf8(reason_.c_str()) + " | " +
         replace_line_ends(utf8(headers_.c_str())) + " | body=" + std::to_string(body.size()) +
         " sha256=" + sha256_hex(body);
}

HRESULT FakeWebResourceResponse::get_Content(IStream** content) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  if (content == nullptr) return E_POINTER;
  *content = content_;
  if (content_ != nullptr) content_->AddRef();
  return S_OK;
}

HRESULT FakeWebResourceResponse::get_StatusCode(int* status) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  if (status == nullptr) return E_POINTER;
  *status = status_;
  return S_OK;
}

HRESULT FakeWebResourceResponse::get_ReasonPhrase(LPWSTR* reason) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  return co_string(reason_, reason);
}

void FakeWebResourceResponse::last_reference_dropped() {
  store<IStream>(content_, nullptr);
}

FakeWebResourceRequest::FakeWebResourceRequest(std::wstring uri)
    : FakeObject("ICoreWebView2WebResourceRequest", {IID_ICoreWebView2WebResourceRequest}),
      uri_(std::move(uri)) {}

HRESULT FakeWebResourceRequest::get_Uri(LPWSTR* uri) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  return co_string(uri_, uri);
}

HRESULT FakeWebResourceRequest::get_Method(LPWSTR* method) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  return co_string(L"GET", method);
}

FakeWebResourceRequestedEventArgs::FakeWebResourceRequestedEventArgs(
    const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
    : FakeObject("ICoreWebView2WebResourceRequestedEventArgs",
                 {IID_ICoreWebView2WebResourceRequestedEventArgs}),
      request_(new FakeWebResourceRequest(uri)),
      context_(context) {}

HRESULT FakeWebResourceRequestedEventArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  if (request == nullptr) return E_POINTER;
  *request = request_;
  request_->AddRef();
  return S_OK;
}

HRESULT FakeWebResourceRequestedEventArgs::get_Response(
    ICoreWebView2WebResourceResponse** response) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  if (response == nullptr) return E_POINTER;
  *response = response_;
  if (response_ != nullptr) response_->AddRef();
  return S_OK;
}

HRESULT FakeWebResourceRequestedEventArgs::put_Response(
    ICoreWebView2WebResourceResponse* response) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  if (response != nullptr && FakeWebResourceResponse::ours(response) == nullptr) {
    log_line("error put_Response was given a response the environment did not make");
    return E_INVALIDARG;
  }
  store(response_, response);
  return S_OK;
}

HRESULT FakeWebResourceRequestedEventArgs::get_ResourceContext(
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  if (context == nullptr) return E_POINTER;
  *context = context_;
  return S_OK;
}

void FakeWebResourceRequestedEventArgs::last_reference_dropped() {
  store<ICoreWebView2WebResourceRequest>(request_, nullptr);
  store<ICoreWebView2WebResourceResponse>(response_, nullptr);
}

FakeWebMessageReceivedEventArgs::FakeWebMessageReceivedEventArgs(std::wstring source,
                                                                 std::wstring message)
    : FakeObject("ICoreWebView2WebMessageReceivedEventArgs",
                 {IID_ICoreWebView2WebMessageReceivedEventArgs}),
      source_(std::move(source)),
      message_(std::move(message)) {}

HRESULT FakeWebMessageReceivedEventArgs::get_Source(LPWSTR* source) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  return co_string(source_, source);
}

HRESULT FakeWebMessageReceivedEventArgs::get_WebMessageAsJson(LPWSTR* json) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  return co_string(json_string(message_), json);
}

HRESULT FakeWebMessageReceivedEventArgs::TryGetWebMessageAsString(LPWSTR* message) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  return co_string(message_, message);
}

FakeNavigationStartingEventArgs::FakeNavigationStartingEventArgs(std::wstring uri,
                                                                 UINT64 navigation_id,
                                                                 bool user_initiated)
    : FakeObject("ICoreWebView2NavigationStartingEventArgs",
                 {IID_ICoreWebView2NavigationStartingEventArgs}),
      uri_(std::move(uri)),
      navigation_id_(navigation_id),
      user_initiated_(user_initiated ? TRUE : FALSE) {}

HRESULT FakeNavigationStartingEventArgs::get_Uri(LPWSTR* uri) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  return co_string(uri_, uri);
}

HRESULT FakeNavigationStartingEventArgs::get_IsUserInitiated(BOOL* user_initiated) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  return put_bool(user_initiated_, user_initiated);
}

HRESULT FakeNavigationStartingEventArgs::get_IsRedirected(BOOL* redirected) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  return put_bool(FALSE, redirected);
}

HRESULT FakeNavigationStartingEventArgs::get_Cancel(BOOL* cancel) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  return put_bool(cancel_, cancel);
}

HRESULT FakeNavigationStartingEventArgs::put_Cancel(BOOL cancel) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  cancel_ = cancel;
  return S_OK;
}

HRESULT FakeNavigationStartingEventArgs::get_NavigationId(UINT64* navigation_id) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  if (navigation_id == nullptr) return E_POINTER;
  *navigation_id = navigation_id_;
  return S_OK;
}

FakeNewWindowRequestedEventArgs::FakeNewWindowRequestedEventArgs(std::wstring uri)
    : FakeObject("ICoreWebView2NewWindowRequestedEventArgs",
                 {IID_ICoreWebView2NewWindowRequestedEventArgs}),
      uri_(std::move(uri)) {}

HRESULT FakeNewWindowRequestedEventArgs::get_Uri(LPWSTR* uri) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  return co_string(uri_, uri);
}

HRESULT FakeNewWindowRequestedEventArgs::put_NewWindow(ICoreWebView2* new_window) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  store(new_window_, new_window);
  return S_OK;
}

HRESULT FakeNewWindowRequestedEventArgs::get_NewWindow(ICoreWebView2** new_window) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  if (new_window == nullptr) return E_POINTER;
  *new_window = new_window_;
  if (new_window_ != nullptr) new_window_->AddRef();
  return S_OK;
}

HRESULT FakeNewWindowRequestedEventArgs::put_Handled(BOOL handled) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  handled_ = handled;
  return S_OK;
}

HRESULT FakeNewWindowRequestedEventArgs::get_Handled(BOOL* handled) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  return put_bool(handled_, handled);
}

HRESULT FakeNewWindowRequestedEventArgs::get_IsUserInitiated(BOOL* user_initiated) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  return put_bool(TRUE, user_initiated);
}

void FakeNewWindowRequestedEventArgs::last_reference_dropped() {
  store<ICoreWebView2>(new_window_, nullptr);
}

FakeProcessFailedEventArgs::FakeProcessFailedEventArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
    : FakeObject("ICoreWebView2ProcessFailedEventArgs", {IID_ICoreWebView2ProcessFailedEventArgs}),
      kind_(kind) {}

HRESULT FakeProcessFailedEventArgs::get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  if (kind == nullptr) return E_POINTER;
  *kind = kind_;
  return S_OK;
}

FakeNavigationCompletedEventArgs::FakeNavigationCompletedEventArgs(UINT64 navigation_id)
    : FakeObject("ICoreWebView2NavigationCompletedEventArgs",
                 {IID_ICoreWebView2NavigationCompletedEventArgs}),
      navigation_id_(navigation_id) {}

HRESULT FakeNavigationCompletedEventArgs::get_IsSuccess(BOOL* success) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  return put_bool(TRUE, success);
}

HRESULT FakeNavigationCompletedEventArgs::get_WebErrorStatus(
    COREWEBVIEW2_WEB_ERROR_STATUS* status) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  if (status == nullptr) return E_POINTER;
  *status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  return S_OK;
}

HRESULT FakeNavigationCompletedEventArgs::get_NavigationId(UINT64* navigation_id) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  if (navigation_id == nullptr) return E_POINTER;
  *navigation_id = navigation_id_;
  return S_OK;
}

}  // namespace ambrel::fake_webview2
