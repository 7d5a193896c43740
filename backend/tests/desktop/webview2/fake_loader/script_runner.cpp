#include "script_runner.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ledger_log.hpp"
#include "message_loop.hpp"
#include "webview_settings.hpp"

namespace ambrel::fake_webview2 {
namespace {

constexpr UINT call_timeout_ms = 5000;

std::vector<std::string> read_script() {
  std::array<wchar_t, MAX_PATH * 2> path{};
  const DWORD length = GetEnvironmentVariableW(L"AMBREL_FAKE_WEBVIEW2_SCRIPT", path.data(),
                                               static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return {};
  std::ifstream file(std::filesystem::path(path.data()), std::ios::binary);
  if (!file) {
    log_line("error cannot read the script " + utf8(path.data()));
    return {};
  }
  std::vector<std::string> steps;
  for (std::string line; std::getline(file, line);) {
    // Binary mode keeps the carriage return of a CRLF line end, so it is removed by hand; lines
    // left empty are not steps.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) steps.push_back(line);
  }
  return steps;
}

// The digits after `"id":` in an envelope of the page's message channel.
std::string envelope_id(std::string_view text) {
  const size_t key = text.find("\"id\":");
  if (key == std::string_view::npos) return {};
  // Skips the 5 characters of the key. In {"id":42} the key is at 1, the digits run from 6 to 8,
  // and the result is "42". Anything but a digit right after the colon gives an empty id.
  size_t end = key + 5;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return std::string(text.substr(key + 5, end - key - 5));
}

// The ids of calls sent without waiting, whose replies are still to come.
std::vector<std::string> sent_ids;

// Splits "word rest" at the first space.
std::pair<std::string, std::string> split(const std::string& text) {
  // "call page hello world" gives "call" and "page hello world"; splitting the rest again gives
  // "page" and "hello world", so a message may contain spaces. Without a space the second part is
  // empty.
  const size_t space = text.find(' ');
  if (space == std::string::npos) return {text, {}};
  return {text.substr(0, space), text.substr(space + 1)};
}

// The steps, read once, and the next one to run, for every view of the process.
std::vector<std::string>& shared_steps() {
  static std::vector<std::string> steps = read_script();
  return steps;
}

size_t& shared_next() {
  static size_t next = 0;
  return next;
}

// WM_DPICHANGED, as Windows sends it when the window's monitor changes scale (or the window
// moves to a monitor of another): the new dots per inch, and a suggested window rectangle at
// the window's place, its size scaled from the old scale to the new.
void change_dpi(HWND window, UINT dpi) {
  using Untyped = void (*)();
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto window_dpi = reinterpret_cast<decltype(&GetDpiForWindow)>(
      reinterpret_cast<Untyped>(GetProcAddress(user32, "GetDpiForWindow")));
  const UINT old = window_dpi != nullptr && window_dpi(window) != 0 ? window_dpi(window) : 96;
  RECT suggested{};
  GetWindowRect(window, &suggested);
  suggested.right = suggested.left + MulDiv(suggested.right - suggested.left, static_cast<int>(dpi),
                                            static_cast<int>(old));
  suggested.bottom = suggested.top + MulDiv(suggested.bottom - suggested.top, static_cast<int>(dpi),
                                            static_cast<int>(old));
  // Windows keeps the suggested rectangle on the monitor: moved up and left as far as needed.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& area = monitor.rcWork;
    const LONG left = std::max(
        area.left, std::min(suggested.left, area.right - (suggested.right - suggested.left)));
    const LONG top = std::max(
        area.top, std::min(suggested.top, area.bottom - (suggested.bottom - suggested.top)));
    OffsetRect(&suggested, left - suggested.left, top - suggested.top);
  }
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  // Read at once, as the window procedure left it: the window manager's later word on the
  // frame is not the program's doing. Wine keeps the frame at the system's scale; on Windows it
  // is drawn at the new one, which leaves this client area.
  RECT outer{};
  GetWindowRect(window, &outer);
  RECT frame{};
  const auto frame_for_dpi = reinterpret_cast<decltype(&AdjustWindowRectExForDpi)>(
      reinterpret_cast<Untyped>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
  if (frame_for_dpi == nullptr || !frame_for_dpi(&frame, style, FALSE, ex_style, dpi)) {
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  }
  RECT client{};
  GetClientRect(window, &client);
  log_line("dpi-changed " + std::to_string(dpi) + " client-at-dpi=" +
           std::to_string((outer.right - outer.left) - (frame.right - frame.left)) + "x" +
           std::to_string((outer.bottom - outer.top) - (frame.bottom - frame.top)) +
           " client=" + std::to_string(client.right - client.left) + "x" +
           std::to_string(client.bottom - client.top));
}

// The ProcessFailed kinds the reference names, by their steps.
struct ProcessFailure {
  const char* step;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};
constexpr ProcessFailure process_failures[] = {
    {"browser-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
    {"render-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
    {"render-process-unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
    {"frame-render-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
    {"utility-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
    {"sandbox-helper-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED},
    {"gpu-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
    {"ppapi-plugin-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED},
    {"ppapi-broker-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED},
    {"unknown-process-exit", COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED},
};

// WM_QUERYENDSESSION and then WM_ENDSESSION, sent as the system sends them to every top-level
// window when the session ends ("closeapp": the restart manager; "logoff"; none: a shutdown).
void end_session(HWND window, const std::string& how) {
  const std::string name = how.empty() ? "shutdown" : how;
  const LPARAM reason = how == "closeapp" ? ENDSESSION_CLOSEAPP
                        : how == "logoff" ? static_cast<LPARAM>(ENDSESSION_LOGOFF)
                                          : 0;
  const LRESULT may_end = SendMessageW(window, WM_QUERYENDSESSION, 0, reason);
  log_line("end-session " + name + " answered=" + (may_end != 0 ? "1" : "0"));
  SendMessageW(window, WM_ENDSESSION, may_end != 0 ? TRUE : FALSE, reason);
  log_line("end-session " + name + " ended");
}

}  // namespace

// The first runner made reads the script; later ones get the same list and position. The view is
// held by reference and must outlive the runner.
ScriptRunner::ScriptRunner(FakeWebView& view)
    : view_(view), steps_(shared_steps()), next_(shared_next()) {}

void ScriptRunner::start() {
  if (started_ || stopped_) return;
  started_ = true;
  run_next();
}

void ScriptRunner::stop() {
  stopped_ = true;
  if (timer_ != 0) cancel_timer(timer_);
  timer_ = 0;
  awaited_ids_.clear();
  awaited_steps_.clear();
}

void ScriptRunner::run_next() {
  if (stopped_ || next_ >= steps_.size()) return;
  post_later([this] {
    if (stopped_) return;
    // The step, and every "+ " step after it, in this one turn.
    in_turn_ = true;
    finished_in_turn_ = false;
    bool go_on = run(steps_[next_++]);
    while (go_on && !stopped_ && more_in_turn()) go_on = run(steps_[next_++].substr(2));
    in_turn_ = false;
    if (!go_on || stopped_ || finished_in_turn_) return;
    if (awaited_ids_.empty()) {
      step_finished();
      return;
    }
    timer_ = start_timer(call_timeout_ms, [this] {
      timer_ = 0;
      for (const std::string& step : awaited_steps_) log_line("step-timeout " + step);
      step_finished();
    });
  });
}

void ScriptRunner::step_finished() {
  if (timer_ != 0) cancel_timer(timer_);
  timer_ = 0;
  awaited_ids_.clear();
  awaited_steps_.clear();
  run_next();
}

bool ScriptRunner::run(const std::string& step) {
  const auto [verb, rest] = split(step);
  if (verb == "request") {
    view_.raise_request(wide(rest));
  } else if (verb == "frame-request") {
    const auto [document, uri] = split(rest);
    view_.raise_request(wide(uri), {RequestSource::Kind::frame, wide(document)});
  } else if (verb == "worker-request") {
    const auto [kind, uri] = split(rest);
    view_.raise_request(wide(uri), {kind == "shared" ? RequestSource::Kind::shared_worker
                                                     : RequestSource::Kind::service_worker,
                                    {}});
  } else if (verb == "call") {
    const auto [source, message] = split(rest);
    // Awaited before it is raised: a handler may reply inside the event.
    awaited_ids_.push_back(envelope_id(message));
    awaited_steps_.push_back(step);
    view_.raise_call(wide(source), wide(message));
  } else if (verb == "send") {
    const auto [source, message] = split(rest);
    sent_ids.push_back(envelope_id(message));
    view_.raise_call(wide(source), wide(message));
  } else if (verb == "navigate-attempt") {
    view_.raise_navigation(wide(rest), false, true);
  } else if (verb == "frame-navigate-attempt") {
    view_.raise_navigation(wide(rest), true, true);
  } else if (verb == "new-window") {
    view_.raise_new_window(wide(rest));
  } else if (verb == "dpi-change") {
    change_dpi(view_.parent(), static_cast<UINT>(std::stoul(rest)));
  } else if (verb == "close") {
    PostMessageW(view_.parent(), WM_CLOSE, 0, 0);
  } else if (verb == "end-session") {
    end_session(view_.parent(), rest);
  } else if (const auto failure =
                 std::find_if(std::begin(process_failures), std::end(process_failures),
                              [&](const ProcessFailure& each) { return verb == each.step; });
             failure != std::end(process_failures)) {
    view_.raise_process_failed(failure->kind);
    // The browser's exit closed the view: the next view goes on once it has navigated.
    return failure->kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  } else {
    log_line("error unknown script step: " + step);
  }
  return true;
}

void ScriptRunner::reply_posted(const std::wstring& message) {
  const std::string text = utf8(message.c_str());
  const std::string id = envelope_id(text);
  if (const auto sent = std::find(sent_ids.begin(), sent_ids.end(), id);
      sent != sent_ids.end() && !sent->empty()) {
    sent_ids.erase(sent);
    return;
  }
  // The call with this id, else one whose message had none.
  auto waiting = std::find(awaited_ids_.begin(), awaited_ids_.end(), id);
  if (waiting == awaited_ids_.end()) {
    waiting = std::find(awaited_ids_.begin(), awaited_ids_.end(), std::string());
  }
  if (waiting == awaited_ids_.end()) {
    // Each call gets exactly one reply: this one answers none that waits.
    log_line("error a reply no call waits for: " + text);
    return;
  }
  awaited_steps_.erase(awaited_steps_.begin() + (waiting - awaited_ids_.begin()));
  awaited_ids_.erase(waiting);
  if (!awaited_ids_.empty() || (in_turn_ && more_in_turn())) return;
  // Replied inside the event of the turn's last step: the next turn may come while that handler
  // is still on the stack, as the runtime's events do.
  finished_in_turn_ = in_turn_;
  step_finished();
}

bool ScriptRunner::more_in_turn() const {
  return next_ < steps_.size() && steps_[next_].rfind("+ ", 0) == 0;
}

}  // namespace ambrel::fake_webview2
