#pragma once
// The web view and its settings. The web view keeps the program's event handlers, filters and
// scripts, and raises the events the scripted page asks for (script_runner.hpp).

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_object.hpp"
#include "message_loop.hpp"

namespace ambrel::fake_webview2 {

// Declared only, because the header needs no more than a pointer to it; the source file includes
// the full class.
class ScriptRunner;

// Derives from the newest settings interface, which inherits the older ones, so one class can
// serve them all. The constructor decides which of them the object admits to.
class FakeSettings final : public FakeObject<ICoreWebView2Settings9> {
 public:
  FakeSettings();

  // The value of a BOOL setting, by its name ("IsWebMessageEnabled").
  [[nodiscard]] bool is_on(const char* name) const { return values_.find(name)->second != FALSE; }

// Makes a getter and a setter from one name: IsScriptEnabled gives get_IsScriptEnabled and
// put_IsScriptEnabled, both passing the text "IsScriptEnabled" as the key into values_.
#define AMBREL_FAKE_BOOL_SETTING(Name)                         \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
    return get(#Name, value);                                  \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
    return put(#Name, value);                                  \
  }
  // Each name here needs a default under the same spelling in the constructor, or reading it would
  // dereference the map's end.
  AMBREL_FAKE_BOOL_SETTING(IsScriptEnabled)
  AMBREL_FAKE_BOOL_SETTING(IsWebMessageEnabled)
  AMBREL_FAKE_BOOL_SETTING(AreDefaultScriptDialogsEnabled)
  AMBREL_FAKE_BOOL_SETTING(IsStatusBarEnabled)
  AMBREL_FAKE_BOOL_SETTING(AreDevToolsEnabled)
  AMBREL_FAKE_BOOL_SETTING(AreDefaultContextMenusEnabled)
  AMBREL_FAKE_BOOL_SETTING(AreHostObjectsAllowed)
  AMBREL_FAKE_BOOL_SETTING(IsZoomControlEnabled)
  AMBREL_FAKE_BOOL_SETTING(IsBuiltInErrorPageEnabled)
  AMBREL_FAKE_BOOL_SETTING(AreBrowserAcceleratorKeysEnabled)
  AMBREL_FAKE_BOOL_SETTING(IsPasswordAutosaveEnabled)
  AMBREL_FAKE_BOOL_SETTING(IsGeneralAutofillEnabled)
  AMBREL_FAKE_BOOL_SETTING(IsPinchZoomEnabled)
  AMBREL_FAKE_BOOL_SETTING(IsSwipeNavigationEnabled)
  AMBREL_FAKE_BOOL_SETTING(IsReputationCheckingRequired)
  AMBREL_FAKE_BOOL_SETTING(IsNonClientRegionSupportEnabled)
#undef AMBREL_FAKE_BOOL_SETTING

  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) override;
  // Null is taken as an empty agent, not as an error.
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE
  get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) override;
  // The value is kept, logged and read back; nothing else in the view depends on it.
  HRESULT STDMETHODCALLTYPE
  put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) override;

 private:
  // Returns E_POINTER for a null value, and expects a name that is already in the map.
  HRESULT get(const char* name, BOOL* value) const;
  // Stores TRUE or FALSE whatever nonzero value comes in, and logs the change.
  HRESULT put(const char* name, BOOL value);

  // std::less<> lets find() compare a plain C string with the keys without building a std::string
  // for each lookup.
  std::map<std::string, BOOL, std::less<>> values_;
  // What get_UserAgent gives until the program sets an agent of its own.
  std::wstring user_agent_ = L"fake-test-double";
  COREWEBVIEW2_PDF_TOOLBAR_ITEMS hidden_pdf_items_ = COREWEBVIEW2_PDF_TOOLBAR_ITEMS_NONE;
};

// The program's handlers of one event, by registration token. Each is referenced while it is
// registered.
template <class Handler>
class Handlers {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    handler->AddRef();
    token->value = next_token_++;
    entries_.emplace_back(token->value, handler);
    return S_OK;
  }
  void remove(EventRegistrationToken token) {
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (entry->first != token.value) continue;
      Handler* handler = entry->second;
      entries_.erase(entry);
      handler->Release();
      return;
    }
  }
  [[nodiscard]] int count() const { return static_cast<int>(entries_.size()); }
  void clear() {
    auto entries = std::move(entries_);
    entries_.clear();
    for (auto& entry : entries) entry.second->Release();
  }
  // Calls every handler registered now of the event `event`; handlers may add or remove
  // handlers meanwhile.
  template <class Args>
  void raise(const char* event, ICoreWebView2* sender, Args* args) {
    const CallbackScope on_stack(event);
    std::vector<Handler*> now;
    for (auto& entry : entries_) {
      entry.second->AddRef();
      now.push_back(entry.second);
    }
    for (Handler* handler : now) {
      handler->Invoke(sender, args);
      handler->Release();
    }
  }

 private:
  // In order of registration, which is also the order in which raise() calls them.
  std::vector<std::pair<INT64, Handler*>> entries_;
  INT64 next_token_ = 1;
};

// Where a request of the page comes from: the main frame's document, a frame's (with the
// address of its document), or a shared or service worker.
struct RequestSource {
  enum class Kind { main_frame, frame, shared_worker, service_worker } kind = Kind::main_frame;
  std::wstring frame_document;  // for a frame
};

// The view of a current runtime, up to ICoreWebView2_22 (the filter for every source of
// requests); with AMBREL_FAKE_WEBVIEW2_OLD_RUNTIME=1 it answers only ICoreWebView2, as a runtime
// of the first release.
class FakeWebView final : public FakeObject<ICoreWebView2_22> {
 public:
  // The window is only stored, for parent() to hand out.
  explicit FakeWebView(HWND parent);

  // Drops the settings and every handler; later calls fail as after the runtime's Close.
  void shut_down();
  [[nodiscard]] bool closed() const { return closed_; }
  // The browser process ended: the view closed itself, as the runtime's does.
  [[nodiscard]] bool browser_exited() const { return browser_exited_; }
  // The program's handlers of every event, registered and not yet removed.
  [[nodiscard]] int handlers_registered() const;
  [[nodiscard]] HWND parent() const { return parent_; }

  // The scripted page's events; each logs its outcome.
  void raise_request(const std::wstring& uri, const RequestSource& source = {});
  void raise_call(const std::wstring& source, const std::wstring& message);
  // Returns whether the navigation went ahead. The page's own navigations count as the user's.
  bool raise_navigation(const std::wstring& uri, bool frame, bool by_page);
  void raise_new_window(const std::wstring& uri);
  // ProcessFailed of `kind`. The browser process's exit closes the view, as in the runtime.
  void raise_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

  // The returned settings carry a reference that the caller must release.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  // Gives "about:blank" until a main-frame navigation has gone ahead.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  // Only posts the navigation; a handler can still cancel it after this has returned S_OK.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  // __func__ passes the method's own name on, so that the call can be told apart from the other
  // unsupported ones.
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                               EventRegistrationToken*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                              EventRegistrationToken*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override {
    return unexpected(__func__);
  }
  // Raised for main-frame navigations that weren't cancelled, with the id their NavigationStarting
  // had.
  HRESULT STDMETHODCALLTYPE
  add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                          EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
  // Takes the same handler type as NavigationStarting but keeps a separate list, so a handler that
  // wants both kinds must be added to both.
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override;
  // Unsupported, in line with raise_navigation(), which reports no completion for frames.
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    EventRegistrationToken*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                    EventRegistrationToken*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override {
    return unexpected(__func__);
  }
  // For a browser exit the handlers are called before the view closes itself, so they can still
  // use it.
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
  // The handler may be null; the script is then counted and logged all the same. The script's text
  // itself isn't stored.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR,
                                          ICoreWebView2ExecuteScriptCompletedHandler*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return unexpected(__func__);
  }
  // Raises a new navigation to the current address, which handlers may cancel like any other.
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return unexpected(__func__); }
  // Hands the text to the script runner as the program's reply to the page.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE GoBack() override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE GoForward() override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return unexpected(__func__); }
  HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                                       EventRegistrationToken*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                           EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
  // Handlers of WebResourceRequested see only addresses that fit at least one filter, so without a
  // filter they are never called.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  // Unsupported, so a filter once added stays for the life of the view.
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return unexpected(__func__);
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override {
    return unexpected(__func__);
  }

  // Of the later interfaces, only the filter for every source of requests.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;
#define AMBREL_FAKE_UNEXPECTED(Name, ...)                \
  HRESULT STDMETHODCALLTYPE Name(__VA_ARGS__) override { \
    return unexpected(#Name);                            \
  }
  // ICoreWebView2_2
  AMBREL_FAKE_UNEXPECTED(add_WebResourceResponseReceived,
                         ICoreWebView2WebResourceResponseReceivedEventHandler*,
                         EventRegistrationToken*)
  AMBREL_FAKE_UNEXPECTED(remove_WebResourceResponseReceived, EventRegistrationToken)
  AMBREL_FAKE_UNEXPECTED(NavigateWithWebResourceRequest, ICoreWebView2WebResourceRequest*)
  AMBREL_FAKE_UNEXPECTED(add_DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler*,
                         EventRegistrationToken*)
  AMBREL_FAKE_UNEXPECTED(remove_DOMContentLoaded, EventRegistrationToken)
  AMBREL_FAKE_UNEXPECTED(get_CookieManager, ICoreWebView2CookieManager**)
  AMBREL_FAKE_UNEXPECTED(get_Environment, ICoreWebView2Environment**)
  // ICoreWebView2_3
  AMBREL_FAKE_UNEXPECTED(TrySuspend, ICoreWebView2TrySuspendCompletedHandler*)
  AMBREL_FAKE_UNEXPECTED(Resume)
  AMBREL_FAKE_UNEXPECTED(get_IsSuspended, BOOL*)
  AMBREL_FAKE_UNEXPECTED(SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR,
                         COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND)
  AMBREL_FAKE_UNEXPECTED(ClearVirtualHostNameToFolderMapping, LPCWSTR)
  // ICoreWebView2_4
  AMBREL_FAKE_UNEXPECTED(add_FrameCreated, ICoreWebView2FrameCreatedEventHandler*,
                         EventRegistrationToken*)
  AMBREL_FAKE_UNEXPECTED(remove_FrameCreated, EventRegistrationToken)
  AMBREL_FAKE_UNEXPECTED(add_DownloadStarting, ICoreWebView2DownloadStartingEventHandler*,
                         EventRegistrationToken*)
  AMBREL_FAKE_UNEXPECTED(remove_DownloadStarting, EventRegistrationToken)
  // ICoreWebView2_5
  AMBREL_FAKE_UNEXPECTED(add_ClientCertificateRequested,
                         ICoreWebView2ClientCertificateRequestedEventHandler*,
                         EventRegistrationToken*)
  AMBREL_FAKE_UNEXPECTED(remove_ClientCertificateRequested, EventRegistrationToken)
  // ICoreWebView2_6
  AMBREL_FAKE_UNEXPECTED(OpenTaskManagerWindow)
  // ICoreWebView2_7
  AMBREL_FAKE_UNEXPECTED(PrintToPdf, LPCWSTR, ICoreWebView2PrintSettings*,
                         ICoreWebView2PrintToPdfCompletedHandler*)
  // ICoreWebView2_8
  AMBREL_FAKE_UNEXPECTED(add_IsMutedChanged, ICoreWebView2IsMutedChangedEventHandler*,
                         EventRegistrationToken*)
  AMBREL_FAKE_UNEXPECTED(remove_IsMutedChanged, EventRegistrationToken)
  AMBREL_FAKE_UNEXPECTED(get_IsMuted, BOOL*)
  AMBREL_FAKE_UNEXPECTED(put_IsMuted, BOOL)
  AMBREL_FAKE_UNEXPECTED(add_IsDocumentPlayingAudioChanged,
                         ICoreWebView2IsDocumentPlayingAudioChangedEventHandler*,
                         EventRegistrationToken*)
  AMBREL_FAKE_UNEXPECTED(remove_IsDocumentPlayingAudioChanged, EventRegistrationToken)
  AMBREL_FAKE_UNEXPECTED(get_IsDocumentPlayingAudio, BOOL*)
  // ICoreWebView2_9
  AMBREL_FAKE_UNEXPECTED(add_IsDefaultDownloadDialogOpenChanged,
                         ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler*,
                         EventRegistrationToken*)
  AMBREL_FAKE_UNEXPECTED(remove_IsDefaultDownloadDialogOpenChanged, EventRegistrationToken)
  AMBREL_FAKE_UNEXPECTED(get_IsDefaultDownloadDialogOpen, BOOL*)
  AMBREL_FAKE_UNEXPECTED(OpenDefaultDownloadDialog)
  AMBREL_FAKE_UNEXPECTED(CloseDefaultDownloadDialog)
  AMBREL_FAKE_UNEXPECTED(get_DefaultDownloadDialogCornerAlignment,
                         COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT*)
  AMBREL_FAKE_UNEXPECTED(put_DefaultDownloadDialogCornerAlignment,
                         COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT)
  AMBREL_FAKE_UNEXPECTED(get_DefaultDownloadDialogMargin, POINT*)
  AMBREL_FAKE_UNEXPECTED(put_DefaultDownloadDialogMargin, POINT)
  // ICoreWebView2_10
  AMBREL_FAKE_UNEXPECTED(add_BasicAuthenticationRequested,
                         ICoreWebView2BasicAuthenticationRequestedEventHandler*,
                         EventRegistrationToken*)
  AMBREL_FAKE_UNEXPECTED(remove_BasicAuthenticationRequested, EventRegistrationToken)
  // ICoreWebView2_11
  AMBREL_FAKE_UNEXPECTED(CallDevToolsProtocolMethodForSession, LPCWSTR, LPCWSTR, LPCWSTR,
                         ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  AMBREL_FAKE_UNEXPECTED(add_ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler*,
                         EventRegistrationToken*)
  AMBREL_FAKE_UNEXPECTED(remove_ContextMenuRequested, EventRegistrationToken)
  // ICoreWebView2_12
  AMBREL_FAKE_UNEXPECTED(add_StatusBarTextChanged, ICoreWebView2StatusBarTextChangedEventHandler*,
                         EventRegistrationToken*)
  AMBREL_FAKE_UNEXPECTED(remove_StatusBarTextChanged, EventRegistrationToken)
  AMBREL_FAKE_UNEXPECTED(get_StatusBarText, LPWSTR*)
  // ICoreWebView2_13
  AMBREL_FAKE_UNEXPECTED(get_Profile, ICoreWebView2Profile**)
  // ICoreWebView2_14
  AMBREL_FAKE_UNEXPECTED(add_ServerCertificateErrorDetected,
                         ICoreWebView2ServerCertificateErrorDetectedEventHandler*,
                         EventRegistrationToken*)
  AMBREL_FAKE_UNEXPECTED(remove_ServerCertificateErrorDetected, EventRegistrationToken)
  AMBREL_FAKE_UNEXPECTED(ClearServerCertificateErrorActions,
                         ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler*)
  // ICoreWebView2_15
  AMBREL_FAKE_UNEXPECTED(add_FaviconChanged, ICoreWebView2FaviconChangedEventHandler*,
                         EventRegistrationToken*)
  AMBREL_FAKE_UNEXPECTED(remove_FaviconChanged, EventRegistrationToken)
  AMBREL_FAKE_UNEXPECTED(get_FaviconUri, LPWSTR*)
  AMBREL_FAKE_UNEXPECTED(GetFavicon, COREWEBVIEW2_FAVICON_IMAGE_FORMAT,
                         ICoreWebView2GetFaviconCompletedHandler*)
  // ICoreWebView2_16
  AMBREL_FAKE_UNEXPECTED(Print, ICoreWebView2PrintSettings*, ICoreWebView2PrintCompletedHandler*)
  AMBREL_FAKE_UNEXPECTED(ShowPrintUI, COREWEBVIEW2_PRINT_DIALOG_KIND)
  AMBREL_FAKE_UNEXPECTED(PrintToPdfStream, ICoreWebView2PrintSettings*,
                         ICoreWebView2PrintToPdfStreamCompletedHandler*)
  // ICoreWebView2_17
  AMBREL_FAKE_UNEXPECTED(PostSharedBufferToScript, ICoreWebView2SharedBuffer*,
                         COREWEBVIEW2_SHARED_BUFFER_ACCESS, LPCWSTR)
  // ICoreWebView2_18
  AMBREL_FAKE_UNEXPECTED(add_LaunchingExternalUriScheme,
                         ICoreWebView2LaunchingExternalUriSchemeEventHandler*,
                         EventRegistrationToken*)
  AMBREL_FAKE_UNEXPECTED(remove_LaunchingExternalUriScheme, EventRegistrationToken)
  // ICoreWebView2_19
  AMBREL_FAKE_UNEXPECTED(get_MemoryUsageTargetLevel, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL*)
  AMBREL_FAKE_UNEXPECTED(put_MemoryUsageTargetLevel, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL)
  // ICoreWebView2_20
  AMBREL_FAKE_UNEXPECTED(get_FrameId, UINT32*)
  // ICoreWebView2_21
  AMBREL_FAKE_UNEXPECTED(ExecuteScriptWithResult, LPCWSTR,
                         ICoreWebView2ExecuteScriptWithResultCompletedHandler*)
  // ICoreWebView2_22
  AMBREL_FAKE_UNEXPECTED(RemoveWebResourceRequestedFilterWithRequestSourceKinds, LPCWSTR,
                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT,
                         COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS)
#undef AMBREL_FAKE_UNEXPECTED

 private:
  // S_OK while the view is open, on its own thread; logs and fails otherwise. Once the browser
  // process has ended, taking a handler back fails quietly, as it does in the runtime.
  HRESULT usable(const char* method) const;
  // A navigation that went ahead has completed.
  void complete_navigation(const std::wstring& uri);

  HWND parent_;
  bool closed_ = false;
  bool browser_exited_ = false;
  // Scripts whose completion the program has been given: only those are in the next document.
  int scripts_completed_ = 0;
  FakeSettings* settings_;
  std::wstring source_;
  int scripts_added_ = 0;
  UINT64 navigations_ = 0;
  // One filter: its pattern, its context, and the sources it names (none: the first call's,
  // which reaches the main frame and the frames of its own origin only).
  struct Filter {
    std::wstring pattern;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    std::optional<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> kinds;
  };
  [[nodiscard]] bool reaches(const Filter& filter, const RequestSource& source) const;
  std::vector<Filter> filters_;
  // Each list below numbers its tokens for itself. A new event needs its list added to shut_down()
  // and handlers_registered() as well, or its handlers would stay referenced and uncounted after a
  // close.
  Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  Handlers<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;
  Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
  Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
  Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  Handlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  // Must stay the last member, so that the others are initialised before the runner receives the
  // view.
  ScriptRunner* runner_;  // lives as long as the view: never freed
};

}  // namespace ambrel::fake_webview2
