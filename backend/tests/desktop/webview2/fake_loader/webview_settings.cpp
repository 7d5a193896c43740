#include "webview_settings.hpp"

#include <array>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <thread>

#include "event_args.hpp"
#include "message_loop.hpp"
#include "script_runner.hpp"
#include "step_answers.hpp"

namespace ambrel::fake_webview2 {
namespace {

// The pattern's "*" matches any run of characters, as in the runtime's filters.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
  // Greedy matching with one point of return: star is the last "*" seen, resume the place in the
  // text where its run currently ends. For "a*c" on "abcc" the "*" first takes nothing, then "b",
  // then "bc", and the last "c" matches.
  size_t p = 0, t = 0, star = std::wstring_view::npos, resume = 0;
  while (t < text.size()) {
    // Tested before the plain comparison, so that a "*" in the pattern stays a wildcard even where
    // the text itself has a "*".
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::wstring_view::npos) {
      // A mismatch after a "*" lets that "*" take one more character and tries the rest of the
      // pattern again. Earlier stars need no second try, because the latest one can absorb
      // whatever they could.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // The text is used up here, so the pattern matches only if nothing but stars was left of it. An
  // empty pattern matches only an empty text.
  return p == pattern.size();
}

// The length is compared first: with a shorter text the unsigned subtraction would wrap round and
// substr would throw.
bool ends_with(std::wstring_view text, std::wstring_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// What kind of resource the page asks for, by the path's file name extension.
COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_of(std::wstring_view uri) {
  // The query and fragment go first, so that "/app.js?v=2" is judged as "/app.js". Without either,
  // find_first_of gives npos and the whole address stays.
  uri = uri.substr(0, uri.find_first_of(L"?#"));
  if (ends_with(uri, L".html") || ends_with(uri, L"/")) {
    return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  }
  if (ends_with(uri, L".js")) return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT;
  if (ends_with(uri, L".css")) return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET;
  // Also the answer for a page address with neither an extension nor a final slash, and for
  // extensions in capitals, since the comparison is exact.
  return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

// "scheme://host[:port]" of an address, lower case.
std::wstring origin_of(std::wstring_view uri) {
  const size_t scheme_end = uri.find(L"://");
  if (scheme_end == std::wstring_view::npos) return std::wstring(uri);
  const size_t host_end = uri.find_first_of(L"/?#", scheme_end + 3);
  std::wstring origin(uri.substr(0, host_end));
  for (wchar_t& c : origin) c = static_cast<wchar_t>(std::towlower(c));
  return origin;
}

// AMBREL_FAKE_WEBVIEW2_OLD_RUNTIME=1: the settings and the view answer only their first
// interfaces, as a runtime of the first release does.
bool old_runtime() {
  // The call returns 0 for an unset variable and the size it needs for a value that doesn't fit,
  // so "12345678" gives 9. A length of 1 therefore means that exactly one character was read.
  std::array<wchar_t, 8> text{};
  const DWORD length = GetEnvironmentVariableW(L"AMBREL_FAKE_WEBVIEW2_OLD_RUNTIME", text.data(),
                                               static_cast<DWORD>(text.size()));
  return length == 1 && text[0] == L'1';
}

}  // namespace

// The environment variable is read anew for each object, and picks the list of interfaces handed
// to FakeObject. The keys of values_ must be spelled as in the header's AMBREL_FAKE_BOOL_SETTING
// lines, because get() and is_on() look them up without checking that they exist.
FakeSettings::FakeSettings()
    : FakeObject(
          "ICoreWebView2Settings",
          old_runtime()
              ? std::initializer_list<IID>{IID_ICoreWebView2Settings}
              : std::initializer_list<IID>{IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2,
                                           IID_ICoreWebView2Settings3, IID_ICoreWebView2Settings4,
                                           IID_ICoreWebView2Settings5, IID_ICoreWebView2Settings6,
                                           IID_ICoreWebView2Settings7, IID_ICoreWebView2Settings8,
                                           IID_ICoreWebView2Settings9}),
      // The runtime's defaults.
      values_{{"IsScriptEnabled", TRUE},
              {"IsWebMessageEnabled", TRUE},
              {"AreDefaultScriptDialogsEnabled", TRUE},
              {"IsStatusBarEnabled", TRUE},
              {"AreDevToolsEnabled", TRUE},
              {"AreDefaultContextMenusEnabled", TRUE},
              {"AreHostObjectsAllowed", TRUE},
              {"IsZoomControlEnabled", TRUE},
              {"IsBuiltInErrorPageEnabled", TRUE},
              {"AreBrowserAcceleratorKeysEnabled", TRUE},
              {"IsPasswordAutosaveEnabled", FALSE},
              {"IsGeneralAutofillEnabled", TRUE},
              {"IsPinchZoomEnabled", TRUE},
              {"IsSwipeNavigationEnabled", TRUE},
              {"IsReputationCheckingRequired", TRUE},
              {"IsNonClientRegionSupportEnabled", FALSE}} {}

// Shared body of the generated BOOL getters. The guard's failure takes precedence over a null
// pointer, and reading, unlike writing, logs nothing.
HRESULT FakeSettings::get(const char* name, BOOL* value) const {
  if (const HRESULT hr = guard(name); FAILED(hr)) return hr;
  if (value == nullptr) return E_POINTER;
  *value = values_.find(name)->second;
  return S_OK;
}

HRESULT FakeSettings::put(const char* name, BOOL value) {
  if (const HRESULT hr = guard(name); FAILED(hr)) return hr;
  // BOOL is an int, so any nonzero value is stored as TRUE: putting 5 reads back as 1.
  values_[name] = value ? TRUE : FALSE;
  log_line(std::string("setting ") + name + "=" + (value ? "1" : "0"));
  return S_OK;
}

HRESULT FakeSettings::get_UserAgent(LPWSTR* value) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  return co_string(user_agent_, value);
}

HRESULT FakeSettings::put_UserAgent(LPCWSTR value) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  // A null agent is stored as an empty string, because a wstring can't be assigned from a null
  // pointer.
  user_agent_ = value == nullptr ? L"" : value;
  log_line("setting UserAgent=" + utf8(user_agent_.c_str()));
  return S_OK;
}

HRESULT FakeSettings::get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  if (value == nullptr) return E_POINTER;
  *value = hidden_pdf_items_;
  return S_OK;
}

HRESULT FakeSettings::put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) {
  if (const HRESULT hr = guard(__func__); FAILED(hr)) return hr;
  hidden_pdf_items_ = value;
  log_line("setting HiddenPdfToolbarItems=" + std::to_string(static_cast<int>(value)));
  return S_OK;
}

FakeWebView::FakeWebView(HWND parent)
    : FakeObject("ICoreWebView2",
                 old_runtime()
                     ? std::initializer_list<IID>{IID_ICoreWebView2}
                     : std::initializer_list<IID>{IID_ICoreWebView2,    IID_ICoreWebView2_2,
                                                  IID_ICoreWebView2_3,  IID_ICoreWebView2_4,
                                                  IID_ICoreWebView2_5,  IID_ICoreWebView2_6,
                                                  IID_ICoreWebView2_7,  IID_ICoreWebView2_8,
                                                  IID_ICoreWebView2_9,  IID_ICoreWebView2_10,
                                                  IID_ICoreWebView2_11, IID_ICoreWebView2_12,
                                                  IID_ICoreWebView2_13, IID_ICoreWebView2_14,
                                                  IID_ICoreWebView2_15, IID_ICoreWebView2_16,
                                                  IID_ICoreWebView2_17, IID_ICoreWebView2_18,
                                                  IID_ICoreWebView2_19, IID_ICoreWebView2_20,
                                                  IID_ICoreWebView2_21, IID_ICoreWebView2_22}),
      parent_(parent),
      settings_(new FakeSettings()),
      runner_(new ScriptRunner(*this)) {}

// Reached on a close and on the browser process's exit; the second call returns at once.
void FakeWebView::shut_down() {
  if (closed_) return;
  // Set before anything is released: dropping a handler may run the program's code, and a call it
  // makes on the view must already find it closed.
  closed_ = true;
  runner_->stop();
  store<FakeSettings>(settings_, nullptr);
  // From here handlers_registered() gives 0 and stays there, since the add_ methods fail once
  // closed_ is set.
  navigation_starting_.clear();
  frame_navigation_starting_.clear();
  web_resource_requested_.clear();
  web_message_received_.clear();
  new_window_requested_.clear();
  process_failed_.clear();
  navigation_completed_.clear();
}

// Counts registrations, not distinct handlers: one handler added twice counts as two until both
// tokens are removed.
int FakeWebView::handlers_registered() const {
  return navigation_starting_.count() + frame_navigation_starting_.count() +
         web_resource_requested_.count() + web_message_received_.count() +
         new_window_requested_.count() + process_failed_.count() + navigation_completed_.count();
}

HRESULT FakeWebView::usable(const char* method) const {
  if (const HRESULT hr = guard(method); FAILED(hr)) return hr;
  if (!closed_) return S_OK;
  // rfind with position 0 looks only at the start, so this is a prefix test:
  // "remove_ProcessFailed" passes, "RemoveWebResourceRequestedFilter" doesn't. The result code is
  // the same as below; only the error line is left out. After an ordinary close, remove_ calls do
  // log it.
  if (browser_exited_ && std::string_view(method).rfind("remove_", 0) == 0) {
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  log_line(std::string("error ICoreWebView2::") + method + " called after the controller closed");
  return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

HRESULT FakeWebView::get_Settings(ICoreWebView2Settings** settings) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  if (settings == nullptr) return E_POINTER;
  *settings = settings_;
  // The caller gets a reference of its own and must release it, by the usual COM rule for returned
  // interfaces.
  settings_->AddRef();
  return S_OK;
}

HRESULT FakeWebView::get_Source(LPWSTR* uri) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  // source_ is empty until the first main-frame navigation goes ahead uncancelled.
  return co_string(source_.empty() ? L"about:blank" : source_, uri);
}

HRESULT FakeWebView::Navigate(LPCWSTR uri) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  if (uri == nullptr) return E_INVALIDARG;
  // Counted when the program was told that a script is in place, not when it asked: a script
  // still being added is missing from the document this navigation makes.
  log_line("navigate " + utf8(uri) + " scripts_before=" + std::to_string(scripts_completed_));
  // The address is copied because the caller's string need only last for the call. S_OK from
  // Navigate says that the request was taken, not that the navigation went ahead.
  post_later([this, target = std::wstring(uri)] {
    // The view may have closed since the task was posted, so closed_ is checked again. If a
    // handler cancels the navigation, the page's script isn't started.
    if (closed_ || !raise_navigation(target, false, false)) return;
    runner_->start();
  });
  return S_OK;
}

HRESULT FakeWebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  if (script == nullptr) return E_INVALIDARG;
  const int number = ++scripts_added_;
  std::wstring_view first_line(script);
  first_line = first_line.substr(0, first_line.find(L'\n'));
  if (!first_line.empty() && first_line.back() == L'\r') first_line.remove_suffix(1);
  log_line("script-added " + std::to_string(number) +
           " chars=" + std::to_string(std::wcslen(script)) +
           " first-line=" + utf8(std::wstring(first_line).c_str()));
  if (handler != nullptr) handler->AddRef();
  AddRef();
  answer_step("script", [this, handler, number](HRESULT result) {
    if (SUCCEEDED(result)) ++scripts_completed_;
    if (handler != nullptr) {
      const CallbackScope on_stack("the AddScriptToExecuteOnDocumentCreated completion");
      handler->Invoke(result, SUCCEEDED(result)
                                  ? (L"fake-script-" + std::to_wstring(number)).c_str()
                                  : nullptr);
      handler->Release();
    }
    Release();
  });
  return S_OK;
}

HRESULT FakeWebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                            EventRegistrationToken* token) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  return navigation_starting_.add(handler, token);
}

HRESULT FakeWebView::remove_NavigationStarting(EventRegistrationToken token) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  // A token that isn't registered is ignored and the call still succeeds.
  navigation_starting_.remove(token);
  return S_OK;
}

HRESULT FakeWebView::add_FrameNavigationStarting(
    ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  return frame_navigation_starting_.add(handler, token);
}

HRESULT FakeWebView::remove_FrameNavigationStarting(EventRegistrationToken token) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  // Tokens are numbered per event: the first handler of NavigationStarting and the first of this
  // event both get 1, so a token must go back to the event that issued it.
  frame_navigation_starting_.remove(token);
  return S_OK;
}

HRESULT FakeWebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                            EventRegistrationToken* token) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  return web_message_received_.add(handler, token);
}

HRESULT FakeWebView::remove_WebMessageReceived(EventRegistrationToken token) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  web_message_received_.remove(token);
  return S_OK;
}

HRESULT FakeWebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                            EventRegistrationToken* token) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  return new_window_requested_.add(handler, token);
}

HRESULT FakeWebView::remove_NewWindowRequested(EventRegistrationToken token) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  new_window_requested_.remove(token);
  return S_OK;
}

HRESULT FakeWebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                       EventRegistrationToken* token) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  return process_failed_.add(handler, token);
}

HRESULT FakeWebView::remove_ProcessFailed(EventRegistrationToken token) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  process_failed_.remove(token);
  return S_OK;
}

HRESULT FakeWebView::add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                             EventRegistrationToken* token) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  return navigation_completed_.add(handler, token);
}

HRESULT FakeWebView::remove_NavigationCompleted(EventRegistrationToken token) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  navigation_completed_.remove(token);
  return S_OK;
}

// Posts a navigation to the address held at the time of the call. Unlike Navigate it doesn't start
// runner_, whether or not the navigation is cancelled.
HRESULT FakeWebView::Reload() {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  log_line("reload " + utf8(source_.c_str()));
  post_later([this, target = source_] {
    if (!closed_) raise_navigation(target, false, false);
  });
  return S_OK;
}

void FakeWebView::complete_navigation(const std::wstring& uri) {
  post_later([this, uri, id = navigations_] {
    if (closed_) return;
    auto* args = new FakeNavigationCompletedEventArgs(id);
    navigation_completed_.raise("NavigationCompleted", this, args);
    args->Release();
    log_line("navigation-completed " + utf8(uri.c_str()));
  });
}

void FakeWebView::raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  log_line("process-failed kind=" + std::to_string(static_cast<int>(kind)));
  auto* args = new FakeProcessFailedEventArgs(kind);
  process_failed_.raise("ProcessFailed", this, args);
  args->Release();
  // A render process that ended leaves the runtime's error page in place of the page, under the
  // page's address, until the page is loaded again (Reload).
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    browser_exited_ = true;
    shut_down();
  }
}

HRESULT FakeWebView::add_WebResourceRequested(
    ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  return web_resource_requested_.add(handler, token);
}

HRESULT FakeWebView::remove_WebResourceRequested(EventRegistrationToken token) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  web_resource_requested_.remove(token);
  return S_OK;
}

HRESULT FakeWebView::AddWebResourceRequestedFilter(
    const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  if (uri == nullptr) return E_INVALIDARG;
  filters_.push_back({uri, context, std::nullopt});
  log_line("filter " + utf8(uri) + " context=" + std::to_string(static_cast<int>(context)));
  return S_OK;
}

HRESULT FakeWebView::AddWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  if (uri == nullptr || kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE) {
    return E_INVALIDARG;
  }
  filters_.push_back({uri, context, kinds});
  std::array<char, 16> mask{};
  std::snprintf(mask.data(), mask.size(), "0x%08x", static_cast<unsigned>(kinds));
  log_line("filter " + utf8(uri) + " context=" + std::to_string(static_cast<int>(context)) +
           " source-kinds=" + mask.data());
  return S_OK;
}

bool FakeWebView::reaches(const Filter& filter, const RequestSource& source) const {
  using Kind = RequestSource::Kind;
  if (!filter.kinds) {
    // The first call's filter: the main frame, and the frames of the main document's origin.
    return source.kind == Kind::main_frame ||
           (source.kind == Kind::frame && origin_of(source.frame_document) == origin_of(source_));
  }
  const auto wanted = static_cast<unsigned>(*filter.kinds);
  switch (source.kind) {
    case Kind::main_frame:
    case Kind::frame:
      return (wanted & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) != 0;
    case Kind::shared_worker:
      return (wanted & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER) != 0;
    case Kind::service_worker:
      return (wanted & COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER) != 0;
  }
  return false;
}

HRESULT FakeWebView::PostWebMessageAsString(LPCWSTR message) {
  if (const HRESULT hr = usable(__func__); FAILED(hr)) return hr;
  if (message == nullptr) return E_INVALIDARG;
  log_line("reply " + utf8(message));
  runner_->reply_posted(message);
  return S_OK;
}

void FakeWebView::raise_request(const std::wstring& uri, const RequestSource& source) {
  const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = context_of(uri);
  bool filtered = false;
  for (const Filter& filter : filters_) {
    filtered =
        filtered ||
        ((filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context) &&
         wildcard_match(filter.pattern, uri) && reaches(filter, source));
  }
  const std::string line = "request " + utf8(uri.c_str()) + " -> ";
  if (!filtered) {
    log_line(line + "unfiltered");
    return;
  }
  auto* args = new FakeWebResourceRequestedEventArgs(uri, context);
  web_resource_requested_.raise("WebResourceRequested", this, args);
  FakeWebResourceResponse* response = FakeWebResourceResponse::ours(args->response());
  if (response == nullptr) {
    // The runtime would fetch the address itself, from the network.
    log_line(line + "none");
    log_line("error request " + utf8(uri.c_str()) + " got no response");
  } else {
    // The runtime reads the body later, on a thread of its own, after the handler returned.
    std::string described;
    std::thread reader([response, &described] { described = response->describe(); });
    reader.join();
    log_line(line + described);
  }
  args->Release();
}

void FakeWebView::raise_call(const std::wstring& source, const std::wstring& message) {
  log_line("call source=" + utf8(source.c_str()) + " message=" + utf8(message.c_str()));
  // The page posts through script, over the web message channel: both must be on.
  if (!settings_->is_on("IsScriptEnabled") || !settings_->is_on("IsWebMessageEnabled")) {
    log_line("error the call is not delivered: scripts or web messages are off");
    return;
  }
  auto* args = new FakeWebMessageReceivedEventArgs(source, message);
  web_message_received_.raise("WebMessageReceived", this, args);
  args->Release();
  // Every handler has returned: what the program posts from here on came after the event.
  log_line("call-returned");
}

bool FakeWebView::raise_navigation(const std::wstring& uri, bool frame, bool by_page) {
  auto* args = new FakeNavigationStartingEventArgs(uri, ++navigations_, by_page);
  (frame ? frame_navigation_starting_ : navigation_starting_)
      .raise(frame ? "FrameNavigationStarting" : "NavigationStarting", this, args);
  const bool cancelled = args->cancelled();
  args->Release();
  log_line("navigation " + utf8(uri.c_str()) + " frame=" + (frame ? "1" : "0") +
           " cancel=" + (cancelled ? "1" : "0"));
  if (!cancelled && !frame) {
    source_ = uri;
    complete_navigation(uri);
  }
  return !cancelled;
}

void FakeWebView::raise_new_window(const std::wstring& uri) {
  auto* args = new FakeNewWindowRequestedEventArgs(uri);
  new_window_requested_.raise("NewWindowRequested", this, args);
  log_line("new-window " + utf8(uri.c_str()) + " handled=" + (args->handled() ? "1" : "0") +
           " new-window-set=" + (args->new_window_set() ? "1" : "0"));
  args->Release();
}

}  // namespace ambrel::fake_webview2
