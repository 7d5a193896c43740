// The loader's test double, driven as the program drives it: what the program did arrives in
// the log, completions only come through the message loop, a call from another thread or from
// outside a single-threaded apartment is refused, and reference counts are checked at the end.

#include <WebView2.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A handler the program passes in: Invoke runs `body`. Never freed, so its count can be read
// after the double is done with it.
template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  // Each test builds the handler from a lambda that mostly captures its locals by reference, so
  // the test has to pump the message loop until the body has run, or close the view, before those
  // locals go out of scope.
  explicit Handler(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}
  // Answers IID_IUnknown alone: a query for any other interface, even the one this handler
  // implements, gets null and E_NOINTERFACE. The double therefore has to use the pointer it was
  // passed as it is.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = IsEqualIID(iid, IID_IUnknown) ? this : nullptr;
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count_); }
  // Reaching zero deletes nothing, which is what lets a test read count() after the double's last
  // Release.
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--count_); }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }
  [[nodiscard]] long count() const { return count_; }

 private:
  std::function<HRESULT(Args...)> body_;
  // The 1 is the test's own reference, which no test releases. An AddRef by the double makes it 2
  // and the matching Release brings it back, so count() == 1 means that the double holds nothing
  // any more.
  long count_ = 1;
};

using EnvironmentHandler = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   HRESULT, ICoreWebView2Environment*>;
using ControllerHandler = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  HRESULT, ICoreWebView2Controller*>;
using ScriptHandler =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ResourceHandler = Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebResourceRequestedEventArgs*>;
using MessageHandler = Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                               ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationHandler = Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                  ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowHandler = Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                 ICoreWebView2NewWindowRequestedEventArgs*>;

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Takes ownership of a string the callee allocated with the COM task allocator: copies it, then
// frees it. Null gives an empty string, and CoTaskMemFree accepts null. The pointer is dead after
// the call, so a string may be taken only once.
std::wstring take(LPWSTR text) {
  std::wstring copy = text == nullptr ? L"" : text;
  CoTaskMemFree(text);
  return copy;
}

// Runs the thread's message loop until `done` or 20 s, waiting for messages in between.
bool pump_until(const std::function<bool()>& done) {
  // The 20 s are a limit for a failing test. A passing one leaves as soon as its condition holds.
  const ULONGLONG deadline = GetTickCount64() + 20000;
  for (;;) {
    MSG message;
    // Empties the queue before asking `done`, so whatever the dispatched messages caused counts in
    // the same turn. A test that waits for the first of several events may thus find more of them
    // already there.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Asked before the clock is read, so a condition met by the last messages still counts when
    // the deadline has just passed.
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    // Sleeps until a new message arrives or the time is up, rather than spinning. The difference
    // is at most 20000, so it fits a DWORD. A condition that reads the log is asked again only
    // after a wake-up.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
  }
}

// The program's window, whose WM_CLOSE runs `on_close`, and the session's messages it got
// ("query 0x1", "end 1 0x1": the message, WPARAM for WM_ENDSESSION, LPARAM).
std::function<void()> on_close;
// Shared by all tests in the process because a window procedure has no access to the fixture. A
// test that compares it must clear it first.
std::vector<std::string> session_messages;

// Runs on the thread that made the window, when that thread dispatches or receives a message, so
// on_close and session_messages need no lock.
LRESULT CALLBACK host_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    // WM_CLOSE does not go on to DefWindowProcW, which would destroy the window. The handle stays
    // valid until the test calls DestroyWindow itself.
    if (on_close) on_close();
    return 0;
  }
  if (message == WM_QUERYENDSESSION || message == WM_ENDSESSION) {
    // Room enough for the longest value: "0x", 16 hexadecimal digits and the terminator make 19
    // characters.
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "0x%llx", static_cast<unsigned long long>(lparam));
    session_messages.push_back(message == WM_QUERYENDSESSION
                                   ? std::string("query ") + text.data()
                                   : "end " + std::to_string(wparam) + " " + text.data());
    // TRUE agrees to the end of the session; the double reports this value as answered=1.
    // WM_ENDSESSION expects 0 once it is handled.
    return message == WM_QUERYENDSESSION ? TRUE : 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A message-only window stands in for the program's: no display is needed, and its client
// area is the whole 380x580 window.
HWND make_host_window() {
  // Registering runs again for every window. From the second time on it fails because the class
  // exists, and the result is ignored, since the class registered first still serves
  // CreateWindowExW.
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = host_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"FakeLoaderTestHost";
  RegisterClassW(&window_class);
  return CreateWindowExW(0, L"FakeLoaderTestHost", L"Fake host", WS_POPUP, 0, 0, 380, 580,
                         HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
}

// Loads the double afresh for each test and gives it a log of its own, so the counts and lines a
// test reads come from that test alone. The environment variables belong to the whole process: a
// test that sets one beyond the log and script paths must clear it again.
class FakeLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    // The double refuses to create an environment outside a single-threaded apartment. SUCCEEDED
    // also accepts S_FALSE, the answer when the thread is already in such an apartment; that too
    // needs its CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    std::array<wchar_t, MAX_PATH> folder{};
    GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    // Counts the tests of this process. With the process id it makes the names unique, so process
    // 4711 gets fake-loader-4711-1.log, then fake-loader-4711-2.log, and test processes running
    // side by side do not share a log.
    static int number = 0;
    const std::wstring stem = std::wstring(folder.data()) + L"fake-loader-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++number);
    log_path_ = stem + L".log";
    script_path_ = stem + L".script";
    // Process ids are reused, so a file of the same name may be left over from an earlier run that
    // ended before TearDown.
    DeleteFileW(log_path_.c_str());
    SetEnvironmentVariableW(L"AMBREL_FAKE_WEBVIEW2_LOG", log_path_.c_str());
    // Clears the path a previous test may have set; without this, a test that writes no script
    // would be given the old path.
    SetEnvironmentVariableW(L"AMBREL_FAKE_WEBVIEW2_SCRIPT", nullptr);
    loader_ = LoadLibraryW(L"WebView2Loader.dll");
    ASSERT_NE(loader_, nullptr);
    // GetProcAddress knows nothing of the signature. The alias has to match the exported function
    // in parameters and calling convention, or the call itself goes wrong.
    create_ = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
        GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
    ASSERT_NE(create_, nullptr);
  }

  // Google Test runs this after a failed assertion as well. Unloading comes first because the
  // double writes its report at that moment, and the log can be deleted only afterwards. COM goes
  // last, as it was started first.
  void TearDown() override {
    unload();
    DeleteFileW(log_path_.c_str());
    DeleteFileW(script_path_.c_str());
    CoUninitialize();
  }

  // Unloads the double, which then writes its reference count report.
  void unload() {
    // Setting the handle to null makes a second call harmless: several tests unload early to read
    // the report, and TearDown then unloads again.
    if (loader_ != nullptr) FreeLibrary(loader_);
    loader_ = nullptr;
  }

  // Call this before environment(), as every scripted test here does, so that the script is in
  // place when the double starts to work.
  void write_script(const std::string& text) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // variable points to it. Binary mode keeps each "\n" a single byte.
    std::ofstream(script_path_.c_str(), std::ios::binary) << text;
    SetEnvironmentVariableW(L"AMBREL_FAKE_WEBVIEW2_SCRIPT", script_path_.c_str());
  }

  // Reads the whole file again on each call, so a test can follow the log while the double is
  // still loaded. A file that does not exist yet gives an empty list. Binary mode would leave a
  // "\r" in the line, and the exact comparisons would notice it.
  [[nodiscard]] std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::ifstream file(log_path_.c_str(), std::ios::binary);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // Compares whole lines, not parts of them: "closed" does not match a longer line that contains
  // the word. Tests that need a prefix go through log() themselves.
  [[nodiscard]] bool logged(const std::string& line) const {
    for (const std::string& each : log()) {
      if (each == line) return true;
    }
    return false;
  }

  // An environment, as the completion handler got it.
  ICoreWebView2Environment* environment() {
    ICoreWebView2Environment* result = nullptr;
    auto* handler = new EnvironmentHandler([&](HRESULT, ICoreWebView2Environment* made) {
      // The handler keeps the pointer beyond the callback, so it takes its own reference. That
      // reference passes to the caller of environment(), who has to release it, or the report
      // counts the environment as leaked.
      made->AddRef();
      result = made;
      return S_OK;
    });
    EXPECT_EQ(create_(nullptr, L"C:\\profile", nullptr, handler), S_OK);
    // Pumping here is what lets the completion arrive at all. After 20 s without one the
    // expectation fails and null is returned, which is why callers check the result.
    EXPECT_TRUE(pump_until([&] { return result != nullptr; }));
    return result;
  }

  // Works as environment() does: starts the creation, pumps until the completion has come and
  // hands the caller a reference to release. It expects success, since its handler uses `made`
  // without looking at the result code.
  ICoreWebView2Controller* controller(ICoreWebView2Environment* environment, HWND parent) {
    ICoreWebView2Controller* result = nullptr;
    auto* handler = new ControllerHandler([&](HRESULT, ICoreWebView2Controller* made) {
      made->AddRef();
      result = made;
      return S_OK;
    });
    EXPECT_EQ(environment->CreateCoreWebView2Controller(parent, handler), S_OK);
    EXPECT_TRUE(pump_until([&] { return result != nullptr; }));
    return result;
  }

  HMODULE loader_ = nullptr;
  CreateEnvironment create_ = nullptr;
  std::wstring log_path_;
  std::wstring script_path_;
};

TEST_F(FakeLoader, ReportsItsOwnBrowserVersion) {
  using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  const auto get_version = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(
      GetProcAddress(loader_, "GetAvailableCoreWebView2BrowserVersionString")));
  ASSERT_NE(get_version, nullptr);
  LPWSTR version = nullptr;
  ASSERT_EQ(get_version(nullptr, &version), S_OK);
  // The version string is allocated for the caller; take() frees it after copying.
  EXPECT_EQ(take(version), L"fake-test-double");
}

TEST_F(FakeLoader, CompletionsComeThroughTheMessageLoopNeverInsideTheCall) {
  // True only while one of the tested calls is on the stack. Each handler copies it into
  // invoked_in_call, so a completion run from inside the call leaves true behind and fails the
  // check that follows.
  bool in_call = false;
  bool invoked_in_call = false;
  ICoreWebView2Environment* environment = nullptr;
  auto* environment_done = new EnvironmentHandler([&](HRESULT hr, ICoreWebView2Environment* made) {
    invoked_in_call = in_call;
    EXPECT_EQ(hr, S_OK);
    made->AddRef();
    environment = made;
    return S_OK;
  });
  in_call = true;
  ASSERT_EQ(create_(nullptr, L"C:\\profile", nullptr, environment_done), S_OK);
  in_call = false;
  // Checked before any message is pumped: the call has returned S_OK, but its result must still be
  // outstanding.
  EXPECT_EQ(environment, nullptr);
  ASSERT_TRUE(pump_until([&] { return environment != nullptr; }));
  EXPECT_FALSE(invoked_in_call);
  EXPECT_EQ(environment_done->count(), 1) << "the double keeps the completion handler";

  const HWND parent = make_host_window();
  ICoreWebView2Controller* controller = nullptr;
  auto* controller_done = new ControllerHandler([&](HRESULT, ICoreWebView2Controller* made) {
    invoked_in_call = in_call;
    made->AddRef();
    controller = made;
    return S_OK;
  });
  in_call = true;
  ASSERT_EQ(environment->CreateCoreWebView2Controller(parent, controller_done), S_OK);
  in_call = false;
  EXPECT_EQ(controller, nullptr);
  ASSERT_TRUE(pump_until([&] { return controller != nullptr; }));
  EXPECT_FALSE(invoked_in_call);
  EXPECT_EQ(controller_done->count(), 1);

  ICoreWebView2* web_view = nullptr;
  // Hands out a reference of its own, so the view is released separately from the controller
  // below.
  ASSERT_EQ(controller->get_CoreWebView2(&web_view), S_OK);
  std::wstring script_id;
  auto* script_done = new ScriptHandler([&](HRESULT, LPCWSTR id) {
    invoked_in_call = in_call;
    script_id = id;
    return S_OK;
  });
  in_call = true;
  // The text has 18 characters: 8 for "first();", 1 for the line break and 9 for "second();". The
  // log is expected to give that count and the first line only.
  ASSERT_EQ(web_view->AddScriptToExecuteOnDocumentCreated(L"first();\nsecond();", script_done),
            S_OK);
  in_call = false;
  // The id is empty until the handler stores it, so it doubles as the sign that the completion has
  // come.
  EXPECT_TRUE(script_id.empty());
  ASSERT_TRUE(pump_until([&] { return !script_id.empty(); }));
  EXPECT_FALSE(invoked_in_call);
  EXPECT_EQ(script_done->count(), 1);

  EXPECT_EQ(controller->Close(), S_OK);
  web_view->Release();
  controller->Release();
  environment->Release();
  DestroyWindow(parent);
  // Has to come before the log is read: the refcount line is written only on unloading, and every
  // reference must have been given back by then.
  unload();
  EXPECT_TRUE(logged("script-added 1 chars=18 first-line=first();"));
  EXPECT_TRUE(logged("refcount leaked=0 over-released=0"));
}

TEST_F(FakeLoader, RefusesCallsFromAnotherThread) {
  // The local variable hides the method of the same name from its own initialiser onwards, so the
  // method has to be reached through `this`.
  ICoreWebView2Environment* environment = this->environment();
  ASSERT_NE(environment, nullptr);
  const HWND parent = make_host_window();
  ICoreWebView2Controller* controller = this->controller(environment, parent);
  ASSERT_NE(controller, nullptr);
  ICoreWebView2* web_view = nullptr;
  ASSERT_EQ(controller->get_CoreWebView2(&web_view), S_OK);

  // All three start as S_OK, so a call that did not return the error cannot pass for a refused
  // one.
  HRESULT visible = S_OK, navigate = S_OK, response = S_OK;
  std::thread([&] {
    // The thread enters a single-threaded apartment of its own. The refusal can then be due only
    // to its being a different thread, not to missing COM or the wrong kind of apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    visible = controller->put_IsVisible(FALSE);
    navigate = web_view->Navigate(L"http://ambrel.localhost/index.html");
    ICoreWebView2WebResourceResponse* made = nullptr;
    response = environment->CreateWebResourceResponse(nullptr, 200, L"OK", L"", &made);
    CoUninitialize();
  }).join();
  EXPECT_EQ(visible, RPC_E_WRONG_THREAD);
  EXPECT_EQ(navigate, RPC_E_WRONG_THREAD);
  EXPECT_EQ(response, RPC_E_WRONG_THREAD);
  EXPECT_TRUE(logged("wrong-thread ICoreWebView2Controller::put_IsVisible"));
  EXPECT_TRUE(logged("wrong-thread ICoreWebView2::Navigate"));
  EXPECT_TRUE(logged("wrong-thread ICoreWebView2Environment::CreateWebResourceResponse"));
  // rfind with position 0 tests for a prefix: it returns 0 only for a line that begins with
  // "navigate ". Such a line would mean the refused call had been carried out after all. The
  // "wrong-thread" lines contain the name further on and do not match.
  for (const std::string& line : log()) EXPECT_NE(line.rfind("navigate ", 0), 0u) << line;

  // Starts as FALSE, the value the refused call tried to set, so TRUE can come only from the
  // double's own state.
  BOOL shown = FALSE;
  EXPECT_EQ(controller->get_IsVisible(&shown), S_OK);
  EXPECT_TRUE(shown) << "the refused call changed nothing";
  controller->Close();
  web_view->Release();
  controller->Release();
  environment->Release();
  DestroyWindow(parent);
}

TEST_F(FakeLoader, NeedsASingleThreadedApartment) {
  struct Case {
    const char* name;
    // Whether the thread joins the multi-threaded apartment before the call. If false, it calls
    // without having initialised COM at all.
    bool init_com;
    HRESULT expected;
    const char* why;
  };
  const Case cases[] = {
      {"no COM", false, CO_E_NOTINITIALIZED,
       "error CreateCoreWebView2EnvironmentWithOptions: COM is not initialised on the calling "
       "thread"},
      {"multi-threaded", true, RPC_E_CHANGED_MODE,
       "error CreateCoreWebView2EnvironmentWithOptions: the calling thread is not in a "
       "single-threaded apartment"},
  };
  // Both cases write to the same log, but their error lines differ, so the line of the first
  // cannot satisfy the second.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool invoked = false;
    auto* handler = new EnvironmentHandler([&](HRESULT, ICoreWebView2Environment*) {
      invoked = true;
      return S_OK;
    });
    HRESULT result = S_OK;
    // The test's own thread is in a single-threaded apartment since SetUp and cannot change to
    // another kind, so each case needs a new thread.
    std::thread([&] {
      if (c.init_com) CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      result = create_(nullptr, L"C:\\profile", nullptr, handler);
      // Empties the thread's queue after the refused call. A completion posted despite the error
      // would run here and set `invoked`.
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      if (c.init_com) CoUninitialize();
    }).join();
    EXPECT_EQ(result, c.expected);
    EXPECT_FALSE(invoked);
    // A refused call must not hold on to the handler either: only the test's reference is left.
    EXPECT_EQ(handler->count(), 1);
    EXPECT_TRUE(logged(c.why));
  }
}

TEST_F(FakeLoader, ReportsLeakedAndOverReleasedReferences) {
  ICoreWebView2Environment* environment = this->environment();
  ASSERT_NE(environment, nullptr);
  ICoreWebView2WebResourceResponse* response = nullptr;
  ASSERT_EQ(environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", &response),
            S_OK);
  // Gives back the only reference, which is correct and must not be reported. The Release after it
  // is the one too many, so the log is checked before and after it.
  response->Release();
  EXPECT_FALSE(logged("over-release ICoreWebView2WebResourceResponse"));
  EXPECT_EQ(response->Release(), 0u) << "a release too many must not crash";
  EXPECT_TRUE(logged("over-release ICoreWebView2WebResourceResponse")) << "logged at once";
  // The environment keeps the reference environment() took: a leak.
  unload();
  const std::vector<std::string> lines = log();
  // Guards the index below: with fewer than two lines, size() - 2 would wrap around to a huge
  // number.
  ASSERT_GE(lines.size(), 2u);
  // The summary comes first and is followed by a line for what leaked. The response is not named
  // there, since its fault was the opposite one.
  EXPECT_EQ(lines[lines.size() - 2], "refcount leaked=1 over-released=1");
  EXPECT_EQ(lines.back(), "leaked ICoreWebView2Environment count=1");
}

// The whole conversation of a program with the double: every line of the log, in order.
TEST_F(FakeLoader, PlaysTheScriptedPageAndLogsWhatTheProgramDid) {
  // One step to a line, played in this order after the page has loaded. The addresses alternate
  // between the program's origin and others, so that each handler below has something to accept
  // and something to refuse. The last step sends WM_CLOSE to the host window, which ends the
  // test's wait.
  write_script(
      "request http://ambrel.localhost/index.html\n"
      "request http://ambrel.localhost/missing.png\n"
      "request https://elsewhere.example/main.js\n"
      "call http://ambrel.localhost/ {\"id\":1,\"message\":\"hello\"}\n"
      "call https://elsewhere.example/ {\"id\":2,\"message\":\"hello\"}\n"
      "navigate-attempt file:///C:/page.html\n"
      "frame-navigate-attempt https://elsewhere.example/\n"
      "navigate-attempt http://ambrel.localhost/index.html\n"
      "new-window https://elsewhere.example/\n"
      "close\n");
  const std::wstring origin = L"http://ambrel.localhost/";
  auto ours = [&](const std::wstring& uri) { return uri.rfind(origin, 0) == 0; };

  ICoreWebView2Environment* environment = this->environment();
  ASSERT_NE(environment, nullptr);
  const HWND parent = make_host_window();
  ICoreWebView2Controller* controller = this->controller(environment, parent);
  ASSERT_NE(controller, nullptr);
  ICoreWebView2* web_view = nullptr;
  ASSERT_EQ(controller->get_CoreWebView2(&web_view), S_OK);

  ICoreWebView2Settings* settings = nullptr;
  ASSERT_EQ(web_view->get_Settings(&settings), S_OK);
  EXPECT_EQ(settings->put_AreDevToolsEnabled(FALSE), S_OK);
  ICoreWebView2Settings3* settings3 = nullptr;
  // QueryInterface adds a reference, so the settings are released once through each of the two
  // pointers.
  ASSERT_EQ(
      settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(&settings3)),
      S_OK);
  EXPECT_EQ(settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE), S_OK);
  settings3->Release();
  settings->Release();

  EXPECT_EQ(web_view->AddScriptToExecuteOnDocumentCreated(L"bridge();", nullptr), S_OK);
  // Counts as 18 characters: 8 before the line break, 2 for "\r\n" and 8 after it. The log's first
  // line must end before the "\r".
  EXPECT_EQ(web_view->AddScriptToExecuteOnDocumentCreated(L"// guard\r\nguard();", nullptr), S_OK);
  // Covers the program's own origin only. The request for elsewhere.example/main.js therefore does
  // not reach `serve` and is logged as unfiltered.
  EXPECT_EQ(web_view->AddWebResourceRequestedFilter(L"http://ambrel.localhost/*",
                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
            S_OK);

  auto* serve =
      new ResourceHandler([&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        ICoreWebView2WebResourceRequest* request = nullptr;
        args->get_Request(&request);
        LPWSTR uri = nullptr;
        request->get_Uri(&uri);
        request->Release();
        // Returns without setting a response, which is how missing.png comes to be logged as "->
        // none", followed by the error line.
        if (take(uri) != L"http://ambrel.localhost/index.html") return S_OK;
        IStream* content = nullptr;
        // TRUE ties the memory to the stream: it is freed with the stream's last reference.
        CreateStreamOnHGlobal(nullptr, TRUE, &content);
        const char body[] = "<!doctype html><title>t</title>";
        // Leaves out the terminating null of the literal, so 31 bytes are written: 15 for the
        // doctype, 7 for the opening tag, 1 for the text and 8 for the closing tag. This is the
        // body=31 of the log, and the hash covers exactly these bytes.
        content->Write(body, sizeof body - 1, nullptr);
        // Writing left the position at the end. A reader starting there would find nothing, so the
        // stream is rewound before it is handed over.
        content->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        ICoreWebView2WebResourceResponse* response = nullptr;
        environment->CreateWebResourceResponse(
            content, 200, L"OK",
            L"Content-Type: text/html\r\nContent-Security-Policy: default-src 'self'", &response);
        // Gives back the test's own reference only. The response is read later, so it has to keep
        // the stream itself; the same holds for the response once put_Response has it.
        content->Release();
        args->put_Response(response);
        response->Release();
        return S_OK;
      });
  auto* answer = new MessageHandler(
      [&](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR source = nullptr;
        args->get_Source(&source);
        // Only a call from the program's own origin is answered. The one from elsewhere.example
        // gets no reply, so its step ends in the step-timeout line of the expected log.
        if (ours(take(source))) sender->PostWebMessageAsString(L"{\"id\":1,\"reply\":\"ok\"}");
        return S_OK;
      });
  auto* stay =
      new NavigationHandler([&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        // Cancels what leaves the origin and lets the rest pass. The file: address and the frame's
        // address are logged with cancel=1, both visits to index.html with cancel=0.
        if (!ours(take(uri))) args->put_Cancel(TRUE);
        return S_OK;
      });
  auto* no_windows =
      new NewWindowHandler([&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return args->put_Handled(TRUE);
      });
  // Each add overwrites the token of the one before, because nothing is removed one by one here:
  // Close has to drop the handlers.
  EventRegistrationToken token{};
  ASSERT_EQ(web_view->add_WebResourceRequested(serve, &token), S_OK);
  ASSERT_EQ(web_view->add_WebMessageReceived(answer, &token), S_OK);
  ASSERT_EQ(web_view->add_NavigationStarting(stay, &token), S_OK);
  // The same handler is registered a second time, so four handlers make five registrations. That
  // is the 5 in the line logged at Close.
  ASSERT_EQ(web_view->add_FrameNavigationStarting(stay, &token), S_OK);
  ASSERT_EQ(web_view->add_NewWindowRequested(no_windows, &token), S_OK);

  bool closed = false;
  // Captures locals by reference in a global, so it has to be emptied before the test ends;
  // otherwise a later WM_CLOSE would reach variables that are gone.
  on_close = [&] {
    controller->Close();
    closed = true;
  };
  ASSERT_EQ(web_view->Navigate(L"http://ambrel.localhost/index.html"), S_OK);
  ASSERT_TRUE(pump_until([&] { return closed; }));
  on_close = nullptr;
  // The test still holds its references, so the view can be called after Close, but it must answer
  // with an error. The attempt is logged too.
  EXPECT_EQ(web_view->Navigate(L"http://ambrel.localhost/"),
            HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  EXPECT_EQ(serve->count(), 1) << "Close drops the event handlers";
  EXPECT_EQ(answer->count(), 1);
  EXPECT_EQ(stay->count(), 1);
  EXPECT_EQ(no_windows->count(), 1);
  web_view->Release();
  controller->Release();
  environment->Release();
  std::array<char, 32> parent_hex{};
  // Written in the same form as the double's controller line, so the expected text can include a
  // handle whose value differs from run to run.
  std::snprintf(parent_hex.data(), parent_hex.size(), "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(parent)));
  DestroyWindow(parent);
  // Unloading before the log is read brings in the refcount line, the last one expected.
  unload();

  const std::vector<std::string> expected = {
      "environment user-data=C:\\profile browser-folder=null options=null",
      "controller parent=" + std::string(parent_hex.data()) +
          " parent-title=Fake host client=380x580 clips-children=0",
      "dpi-awareness per-monitor",
      "icon big none",
      "icon small none",
      "setting AreDevToolsEnabled=0",
      "setting AreBrowserAcceleratorKeysEnabled=0",
      "script-added 1 chars=9 first-line=bridge();",
      "script-added 2 chars=18 first-line=// guard",
      "filter http://ambrel.localhost/* context=0",
      // Navigated before the scripts' completions came through the loop: neither counts.
      "navigate http://ambrel.localhost/index.html scripts_before=0",
      "navigation http://ambrel.localhost/index.html frame=0 cancel=0",
      "navigation-completed http://ambrel.localhost/index.html",
      "request http://ambrel.localhost/index.html -> 200 OK | Content-Type: text/html | "
      "Content-Security-Policy: default-src 'self' | body=31 "
      "sha256=d3d389ab09df85360ac6b23facf20e363e1bcdd600facecdf14c597af9f9921c",
      "request http://ambrel.localhost/missing.png -> none",
      "error request http://ambrel.localhost/missing.png got no response",
      "request https://elsewhere.example/main.js -> unfiltered",
      "call source=http://ambrel.localhost/ message={\"id\":1,\"message\":\"hello\"}",
      "reply {\"id\":1,\"reply\":\"ok\"}",
      "call-returned",
      "call source=https://elsewhere.example/ message={\"id\":2,\"message\":\"hello\"}",
      "call-returned",
      "step-timeout call https://elsewhere.example/ {\"id\":2,\"message\":\"hello\"}",
      "navigation file:///C:/page.html frame=0 cancel=1",
      "navigation https://elsewhere.example/ frame=1 cancel=1",
      "navigation http://ambrel.localhost/index.html frame=0 cancel=0",
      "navigation-completed http://ambrel.localhost/index.html",
      "new-window https://elsewhere.example/ handled=1 new-window-set=0",
      "error handlers still registered at Close: 5",
      "closed",
      "error ICoreWebView2::Navigate called after the controller closed",
      "refcount leaked=0 over-released=0",
  };
  // Compares the complete list, so an additional, missing or reordered line fails just as a wrong
  // one does.
  EXPECT_EQ(log(), expected);
}

TEST_F(FakeLoader, FlagsAReplyNoCallWaitsFor) {
  write_script("call http://ambrel.localhost/ {\"id\":4,\"message\":\"hello\"}\n");
  ICoreWebView2Environment* environment = this->environment();
  ASSERT_NE(environment, nullptr);
  const HWND parent = make_host_window();
  ICoreWebView2Controller* controller = this->controller(environment, parent);
  ASSERT_NE(controller, nullptr);
  ICoreWebView2* web_view = nullptr;
  ASSERT_EQ(controller->get_CoreWebView2(&web_view), S_OK);
  auto* answer_twice =
      new MessageHandler([&](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs*) {
        // The first reply carries the id of the waiting call and settles it. The second has the
        // same id, but by then nothing waits for 4, so it must be flagged.
        sender->PostWebMessageAsString(L"{\"id\":4,\"reply\":\"ok\"}");
        sender->PostWebMessageAsString(L"{\"id\":4,\"reply\":\"again\"}");
        return S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(web_view->add_WebMessageReceived(answer_twice, &token), S_OK);
  ASSERT_EQ(web_view->Navigate(L"http://ambrel.localhost/index.html"), S_OK);
  const std::string flagged = "error a reply no call waits for: {\"id\":4,\"reply\":\"again\"}";
  EXPECT_TRUE(pump_until([&] { return logged(flagged); }));
  EXPECT_TRUE(logged("reply {\"id\":4,\"reply\":\"ok\"}"));
  // The correct reply must not be flagged along with the surplus one.
  EXPECT_FALSE(logged("error a reply no call waits for: {\"id\":4,\"reply\":\"ok\"}"));
  controller->Close();
  web_view->Release();
  controller->Release();
  environment->Release();
  DestroyWindow(parent);
}

TEST_F(FakeLoader, DeliversNoCallWhileWebMessagesAreOff) {
  write_script("call http://ambrel.localhost/ {\"id\":5,\"message\":\"hello\"}\n");
  ICoreWebView2Environment* environment = this->environment();
  ASSERT_NE(environment, nullptr);
  const HWND parent = make_host_window();
  ICoreWebView2Controller* controller = this->controller(environment, parent);
  ASSERT_NE(controller, nullptr);
  ICoreWebView2* web_view = nullptr;
  ASSERT_EQ(controller->get_CoreWebView2(&web_view), S_OK);
  ICoreWebView2Settings* settings = nullptr;
  ASSERT_EQ(web_view->get_Settings(&settings), S_OK);
  // Switched off before Navigate, because the script's steps play only after the navigation.
  EXPECT_EQ(settings->put_IsWebMessageEnabled(FALSE), S_OK);
  settings->Release();
  bool delivered = false;
  auto* answer = new MessageHandler([&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) {
    delivered = true;
    return S_OK;
  });
  EventRegistrationToken token{};
  ASSERT_EQ(web_view->add_WebMessageReceived(answer, &token), S_OK);
  ASSERT_EQ(web_view->Navigate(L"http://ambrel.localhost/index.html"), S_OK);
  // Waits for the log line, not for the handler, which must not run at all. Once the line is there
  // the decision has been taken, so `delivered` can be checked.
  EXPECT_TRUE(pump_until(
      [&] { return logged("error the call is not delivered: scripts or web messages are off"); }));
  EXPECT_FALSE(delivered);
  EXPECT_TRUE(logged("setting IsWebMessageEnabled=0"));
  controller->Close();
  web_view->Release();
  controller->Release();
  environment->Release();
  DestroyWindow(parent);
}

TEST_F(FakeLoader, AbortsTheControllerWhoseParentIsDestroyedFirst) {
  // Leaves the creation of the controller unanswered, so that the window can be destroyed while it
  // is pending. The controller() helper is of no use here: it would wait for a success that does
  // not come.
  SetEnvironmentVariableW(L"AMBREL_FAKE_WEBVIEW2_ANSWERS", L"controller=never");
  ICoreWebView2Environment* environment = this->environment();
  ASSERT_NE(environment, nullptr);
  const HWND parent = make_host_window();
  // S_FALSE stands for "not answered yet". It differs from both S_OK and the expected E_ABORT, so
  // the wait ends with whatever answer comes.
  HRESULT answered = S_FALSE;
  auto* handler = new ControllerHandler([&](HRESULT result, ICoreWebView2Controller* made) {
    answered = result;
    EXPECT_EQ(made, nullptr);
    return S_OK;
  });
  ASSERT_EQ(environment->CreateCoreWebView2Controller(parent, handler), S_OK);
  // Destroyed while the creation is still outstanding. The answer has to arrive through the
  // message loop all the same, now with E_ABORT and a null controller.
  DestroyWindow(parent);
  EXPECT_TRUE(pump_until([&] { return answered != S_FALSE; }));
  EXPECT_EQ(answered, E_ABORT);
  EXPECT_TRUE(logged("abort controller: its parent window was destroyed"));
  EXPECT_EQ(handler->count(), 1) << "the double let go of the handler";
  environment->Release();
  // The variable belongs to the process: left in place, it would keep later tests from getting a
  // controller.
  SetEnvironmentVariableW(L"AMBREL_FAKE_WEBVIEW2_ANSWERS", nullptr);
}

TEST_F(FakeLoader, HoldsItsWorkFromAMessageLoopRunInsideOneOfItsEvents) {
  write_script(
      "call http://ambrel.localhost/ {\"id\":6,\"message\":\"hello\"}\n"
      "navigate-attempt http://ambrel.localhost/again.html\n");
  ICoreWebView2Environment* environment = this->environment();
  ASSERT_NE(environment, nullptr);
  const HWND parent = make_host_window();
  ICoreWebView2Controller* controller = this->controller(environment, parent);
  ASSERT_NE(controller, nullptr);
  ICoreWebView2* web_view = nullptr;
  ASSERT_EQ(controller->get_CoreWebView2(&web_view), S_OK);
  // Modal UI inside the event: a message loop that runs until the next step would have come.
  bool nested_saw_navigation = false;
  // Set by `watch` and read by `modal`, which runs the nested loop. Both handlers run on this
  // thread, so a plain bool is enough.
  bool navigated = false;
  auto* modal =
      new MessageHandler([&](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs*) {
        // Answering first settles the call, so the next step, the navigation, is no longer held
        // back by a missing reply. Only the handler that is still running can delay it.
        sender->PostWebMessageAsString(L"{\"id\":6,\"reply\":\"ok\"}");
        // Keeps the nested loop going for 1.5 s, long enough for a step that is not held back to
        // show itself.
        const ULONGLONG until = GetTickCount64() + 1500;
        while (GetTickCount64() < until) {
          MSG message;
          while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
          // Stays true once set. It can become true only if `watch` was called from the dispatch
          // just above, that is, from inside this handler.
          nested_saw_navigation = nested_saw_navigation || navigated;
          Sleep(10);
        }
        return S_OK;
      });
  auto* watch =
      new NavigationHandler([&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        // Looks for the scripted address only: the navigation to index.html raises the same event
        // and must leave the flag false.
        navigated = navigated || take(uri) == L"http://ambrel.localhost/again.html";
        return S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(web_view->add_WebMessageReceived(modal, &token), S_OK);
  ASSERT_EQ(web_view->add_NavigationStarting(watch, &token), S_OK);
  ASSERT_EQ(web_view->Navigate(L"http://ambrel.localhost/index.html"), S_OK);
  // After the handler has returned, the held step must still come: it is delayed, not lost.
  EXPECT_TRUE(pump_until([&] { return navigated; }));
  EXPECT_FALSE(nested_saw_navigation) << "no event reached the loop inside the handler";
  EXPECT_TRUE(logged(
      "error re-entered from a message loop inside WebMessageReceived: the double's work waits "
      "until the handler returns"));
  controller->Close();
  web_view->Release();
  controller->Release();
  environment->Release();
  DestroyWindow(parent);
}

// Several calls raised in one turn of the message loop: all of them reach the program before it
// can answer the first, and the turn waits for every reply.
TEST_F(FakeLoader, RaisesTheCallsOfOneTurnBeforeAnyReply) {
  // The "+ " puts a step into the same turn as the line before it. The three calls form one turn,
  // and the navigation after them is the next.
  write_script(
      "call http://ambrel.localhost/ {\"id\":1,\"message\":\"a\"}\n"
      "+ call http://ambrel.localhost/ {\"id\":2,\"message\":\"b\"}\n"
      "+ call http://ambrel.localhost/ {\"id\":3,\"message\":\"c\"}\n"
      "navigate-attempt http://ambrel.localhost/after.html\n");
  ICoreWebView2Environment* environment = this->environment();
  ASSERT_NE(environment, nullptr);
  const HWND parent = make_host_window();
  ICoreWebView2Controller* controller = this->controller(environment, parent);
  ASSERT_NE(controller, nullptr);
  ICoreWebView2* web_view = nullptr;
  ASSERT_EQ(controller->get_CoreWebView2(&web_view), S_OK);
  std::vector<std::wstring> received;
  // Only collects the calls and answers none, so all three stay open until the test replies from
  // outside the handler.
  auto* collect =
      new MessageHandler([&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR text = nullptr;
        args->TryGetWebMessageAsString(&text);
        received.push_back(take(text));
        return S_OK;
      });
  bool after = false;
  auto* watch =
      new NavigationHandler([&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        after = after || take(uri) == L"http://ambrel.localhost/after.html";
        return S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(web_view->add_WebMessageReceived(collect, &token), S_OK);
  ASSERT_EQ(web_view->add_NavigationStarting(watch, &token), S_OK);
  ASSERT_EQ(web_view->Navigate(L"http://ambrel.localhost/index.html"), S_OK);
  // Ends at the first check that finds a call. As that check follows a turn of the loop, the two
  // calls raised with the first must be there already.
  ASSERT_TRUE(pump_until([&] { return !received.empty(); }));
  EXPECT_EQ(received.size(), 3u) << "the three calls came in one turn";
  // Answered last first: the double takes replies in any order, and the turn waits for all.
  web_view->PostWebMessageAsString(L"{\"id\":3,\"reply\":\"c\"}");
  // Ids 3 and 1 are answered now and 2 stays open, so the turn must not count as finished yet.
  web_view->PostWebMessageAsString(L"{\"id\":1,\"reply\":\"a\"}");
  // Whatever the double has queued by now runs: the next step must not be among it.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_FALSE(after) << "the next step came before the turn's last reply";
  // The last open call is answered, and only now may the navigation follow.
  web_view->PostWebMessageAsString(L"{\"id\":2,\"reply\":\"b\"}");
  EXPECT_TRUE(pump_until([&] { return after; }));
  // An answer out of order must be neither an error nor a timeout, so no line may begin with
  // either word.
  for (const std::string& line : log()) {
    EXPECT_NE(line.rfind("error", 0), 0u) << line;
    EXPECT_NE(line.rfind("step-timeout", 0), 0u) << line;
  }
  controller->Close();
  web_view->Release();
  controller->Release();
  environment->Release();
  DestroyWindow(parent);
}

// Which requests reach the handler: the first filter call reaches the main frame and the frames
// of the page's own origin; the call that names the sources reaches those it names.
TEST_F(FakeLoader, RaisesRequestsOfTheSourcesAFilterReaches) {
  // One request for each kind of source: the main frame, a frame of the page's origin, a frame of
  // another origin, a service worker and a shared worker. A frame-request names the frame's
  // address first, then the one requested.
  write_script(
      "request http://ambrel.localhost/main.js\n"
      "frame-request http://ambrel.localhost/frame.html http://ambrel.localhost/same.js\n"
      "frame-request https://other.example/frame.html https://other.example/cross.js\n"
      "worker-request service https://other.example/service.js\n"
      "worker-request shared https://other.example/shared.js\n");
  struct Case {
    const char* name;
    std::optional<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> kinds;  // none: the first call
    // File names expected at the handler, in the order of the script. Each case reaches further
    // than the one before: 2, then 3, then all 5 requests.
    std::vector<std::string> raised;
  };
  const Case cases[] = {
      {"first call", std::nullopt, {"main.js", "same.js"}},
      {"documents",
       COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT,
       {"main.js", "same.js", "cross.js"}},
      {"all",
       COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL,
       {"main.js", "same.js", "cross.js", "service.js", "shared.js"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The wait further down ends at the first line for shared.js. One left from the previous round
    // would end it before this round's requests had been raised.
    DeleteFileW(log_path_.c_str());
    unload();
    loader_ = LoadLibraryW(L"WebView2Loader.dll");  // the script from its first step
    // The function has to be looked up again: the old address belonged to the module that has just
    // been unloaded.
    create_ = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
        GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
    ICoreWebView2Environment* environment = this->environment();
    ASSERT_NE(environment, nullptr);
    const HWND parent = make_host_window();
    ICoreWebView2Controller* controller = this->controller(environment, parent);
    ASSERT_NE(controller, nullptr);
    ICoreWebView2* web_view = nullptr;
    ASSERT_EQ(controller->get_CoreWebView2(&web_view), S_OK);
    ICoreWebView2_22* sources = nullptr;
    ASSERT_EQ(web_view->QueryInterface(IID_ICoreWebView2_22, reinterpret_cast<void**>(&sources)),
              S_OK)
        << "a current runtime's view has the filter for every source";
    if (c.kinds) {
      EXPECT_EQ(sources->AddWebResourceRequestedFilterWithRequestSourceKinds(
                    L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, *c.kinds),
                S_OK);
    } else {
      EXPECT_EQ(
          web_view->AddWebResourceRequestedFilter(L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
          S_OK);
    }
    // Only the filter call needed this interface, so its reference goes back at once. The filter
    // itself belongs to the view and stays.
    sources->Release();
    std::vector<std::string> raised;
    auto* serve = new ResourceHandler([&](ICoreWebView2*,
                                          ICoreWebView2WebResourceRequestedEventArgs* args) {
      ICoreWebView2WebResourceRequest* request = nullptr;
      args->get_Request(&request);
      LPWSTR uri = nullptr;
      request->get_Uri(&uri);
      request->Release();
      const std::wstring address = take(uri);
      raised.emplace_back(address.begin() + static_cast<std::ptrdiff_t>(address.rfind(L'/') + 1),
                          address.end());
      ICoreWebView2WebResourceResponse* response = nullptr;
      // Any response will do, as the test only asks which requests arrive. The empty 403 saves
      // building a body.
      environment->CreateWebResourceResponse(nullptr, 403, L"Forbidden", L"", &response);
      args->put_Response(response);
      response->Release();
      return S_OK;
    });
    EventRegistrationToken token{};
    ASSERT_EQ(web_view->add_WebResourceRequested(serve, &token), S_OK);
    ASSERT_EQ(web_view->Navigate(L"http://ambrel.localhost/index.html"), S_OK);
    // shared.js is the script's last step, so its line means that all five requests have been
    // decided. The text stops at "-> " because the outcome differs: in the first two cases this
    // request does not reach the handler.
    EXPECT_TRUE(pump_until([&] {
      for (const std::string& line : log()) {
        if (line.rfind("request https://other.example/shared.js -> ", 0) == 0) return true;
      }
      return false;
    }));
    EXPECT_EQ(raised, c.raised);
    // Here the token still names the only registration, so the handler can be removed before
    // Close.
    web_view->remove_WebResourceRequested(token);
    controller->Close();
    web_view->Release();
    controller->Release();
    environment->Release();
    DestroyWindow(parent);
  }
  // Set while the double from the last round is still loaded. It is in place before the
  // environment is made, and the view created from it must then lack the newer interface.
  SetEnvironmentVariableW(L"AMBREL_FAKE_WEBVIEW2_OLD_RUNTIME", L"1");
  ICoreWebView2Environment* environment = this->environment();
  ASSERT_NE(environment, nullptr);
  const HWND parent = make_host_window();
  ICoreWebView2Controller* controller = this->controller(environment, parent);
  ICoreWebView2* web_view = nullptr;
  ASSERT_EQ(controller->get_CoreWebView2(&web_view), S_OK);
  void* sources = nullptr;
  EXPECT_EQ(web_view->QueryInterface(IID_ICoreWebView2_22, &sources), E_NOINTERFACE)
      << "a runtime of the first release has only the first filter call";
  // Cleared as soon as the query is done, so that later tests get the current interfaces again.
  SetEnvironmentVariableW(L"AMBREL_FAKE_WEBVIEW2_OLD_RUNTIME", nullptr);
  controller->Close();
  web_view->Release();
  controller->Release();
  environment->Release();
  DestroyWindow(parent);
}

// The end of the session as the system says it to the parent window: the query, then the end,
// with the reason (ENDSESSION_CLOSEAPP for the restart manager, none for a shutdown).
TEST_F(FakeLoader, SendsTheEndOfTheSessionToTheParentWindow) {
  write_script("end-session closeapp\nend-session\n");
  ICoreWebView2Environment* environment = this->environment();
  ASSERT_NE(environment, nullptr);
  const HWND parent = make_host_window();
  ICoreWebView2Controller* controller = this->controller(environment, parent);
  ICoreWebView2* web_view = nullptr;
  ASSERT_EQ(controller->get_CoreWebView2(&web_view), S_OK);
  // The list is global and may hold entries from an earlier window; the comparison below needs it
  // empty.
  session_messages.clear();
  ASSERT_EQ(web_view->Navigate(L"http://ambrel.localhost/index.html"), S_OK);
  // Waits for the closing line of the second step. By then both pairs of messages have been
  // delivered to the window.
  EXPECT_TRUE(pump_until([&] { return logged("end-session shutdown ended"); }));
  // Each step sends two messages. For closeapp LPARAM is 1, for the plain shutdown 0; the 1 after
  // "end" is WPARAM, which says that the session really ends.
  EXPECT_EQ(session_messages,
            (std::vector<std::string>{"query 0x1", "end 1 0x1", "query 0x0", "end 1 0x0"}));
  EXPECT_TRUE(logged("end-session closeapp answered=1"));
  controller->Close();
  web_view->Release();
  controller->Release();
  environment->Release();
  DestroyWindow(parent);
}

// Each kind of process failure the reference names, by its step; only the browser process's
// exit closes the view.
TEST_F(FakeLoader, RaisesEveryKindOfProcessFailure) {
  // The order counts: it is the order of the script and of the expected events. The browser
  // process has to stay last, because its exit closes the view and no further event could be
  // raised there.
  const std::vector<std::pair<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND>> kinds = {
      {"render-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
      {"render-process-unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
      {"frame-render-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
      {"utility-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
      {"sandbox-helper-process-exit",
       COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED},
      {"gpu-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
      {"ppapi-plugin-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED},
      {"ppapi-broker-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED},
      {"unknown-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED},
      {"browser-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
  };
  std::string script;
  // The script is built from the table, one step to a line, so a new kind needs only a new row.
  for (const auto& [step, kind] : kinds) script += step + "\n";
  write_script(script);
  ICoreWebView2Environment* environment = this->environment();
  ASSERT_NE(environment, nullptr);
  const HWND parent = make_host_window();
  ICoreWebView2Controller* controller = this->controller(environment, parent);
  ICoreWebView2* web_view = nullptr;
  ASSERT_EQ(controller->get_CoreWebView2(&web_view), S_OK);
  std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> seen;
  std::vector<HRESULT> view_usable;
  using FailedHandler = Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                ICoreWebView2ProcessFailedEventArgs*>;
  auto* failed =
      new FailedHandler([&](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        args->get_ProcessFailedKind(&kind);
        seen.push_back(kind);
        LPWSTR source = nullptr;
        // Asks the view for its address during the event to learn whether it still works. This has
        // to succeed even for the browser process, so the view may close only after the handler
        // has returned.
        view_usable.push_back(sender->get_Source(&source));
        // Does nothing if the call above failed and left the pointer null.
        CoTaskMemFree(source);
        return S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(web_view->add_ProcessFailed(failed, &token), S_OK);
  ASSERT_EQ(web_view->Navigate(L"http://ambrel.localhost/index.html"), S_OK);
  EXPECT_TRUE(pump_until([&] { return seen.size() == kinds.size(); }));
  std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> expected;
  for (const auto& each : kinds) expected.push_back(each.second);
  EXPECT_EQ(seen, expected);
  // One S_OK is expected for each event, ten in all, the browser process included.
  EXPECT_EQ(view_usable, std::vector<HRESULT>(kinds.size(), S_OK))
      << "the view is there in each event";
  // The closed state has to be reported before the pointer is looked at, so passing null is enough
  // here.
  EXPECT_EQ(web_view->get_Source(nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_STATE))
      << "closed with the browser process";
  controller->Close();
  web_view->Release();
  controller->Release();
  environment->Release();
  DestroyWindow(parent);
}

}  // namespace
