#include "message_loop.hpp"

#include <map>
#include <mutex>
#include <string>

namespace ambrel::fake_webview2 {
namespace {

constexpr UINT run_work = WM_APP + 0x57;

std::mutex windows_mutex;
std::map<DWORD, HWND> windows;  // by thread
std::map<UINT_PTR, std::function<void()>> timers;
UINT_PTR next_timer = 1;

HINSTANCE this_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&this_module), &module);
  return module;
}

// One class a loaded copy of the DLL: a copy loaded again later registers its own.
std::wstring class_name(HINSTANCE module) {
  return L"AmbrelFakeWebView2Loop-" + std::to_wstring(reinterpret_cast<uintptr_t>(module));
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_work) {
    auto* work = reinterpret_cast<std::function<void()>*>(lparam);
    (*work)();
    delete work;
    return 0;
  }
  if (message == WM_TIMER) {
    KillTimer(window, wparam);
    std::function<void()> work;
    {
      const std::lock_guard lock(windows_mutex);
      const auto found = timers.find(wparam);
      if (found == timers.end()) return 0;
      work = std::move(found->second);
      timers.erase(found);
    }
    work();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND thread_window() {
  const DWORD thread = GetCurrentThreadId();
  {
    const std::lock_guard lock(windows_mutex);
    if (const auto found = windows.find(thread); found != windows.end()) return found->second;
  }
  const HINSTANCE module = this_module();
  const std::wstring name = class_name(module);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = module;
  window_class.lpszClassName = name.c_str();
  RegisterClassExW(&window_class);  // fails harmlessly when another thread registered it
  const HWND window =
      CreateWindowExW(0, name.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  const std::lock_guard lock(windows_mutex);
  windows[thread] = window;
  return window;
}

}  // namespace

void post_later(std::function<void()> work) {
  auto* posted = new std::function<void()>(std::move(work));
  if (!PostMessageW(thread_window(), run_work, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

UINT_PTR start_timer(UINT milliseconds, std::function<void()> work) {
  const HWND window = thread_window();
  UINT_PTR timer = 0;
  {
    const std::lock_guard lock(windows_mutex);
    timer = next_timer++;
    timers[timer] = std::move(work);
  }
  SetTimer(window, timer, milliseconds, nullptr);
  return timer;
}

void cancel_timer(UINT_PTR timer) {
  const std::lock_guard lock(windows_mutex);
  if (const auto found = windows.find(GetCurrentThreadId()); found != windows.end()) {
    KillTimer(found->second, timer);
  }
  timers.erase(timer);
}

void close_message_windows(HINSTANCE module) {
  const std::lock_guard lock(windows_mutex);
  if (const auto found = windows.find(GetCurrentThreadId()); found != windows.end()) {
    DestroyWindow(found->second);
  }
  windows.clear();
  timers.clear();
  UnregisterClassW(class_name(module).c_str(), module);
}

}  // namespace ambrel::fake_webview2
