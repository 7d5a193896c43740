/*
 * Runs one function on a Win32 thread with a chosen stack reservation and blocks until it ends.
 * The start data stays on the caller's stack, which the endless wait keeps in place, and the new
 * thread names itself before it starts the work. A failed create or wait is turned into an error
 * with the system's text and code.
 */
#include <windows.h>

#include <string>

#include "app/config_thread.hpp"

namespace ambrel::app {
namespace {

struct ThreadStart {
  std::function<void()> work;
  const char* name;
};

// SetThreadDescription exists from Windows 10 1607 on; look it up rather than import it, so
// the program still starts where it is missing.
void name_current_thread(const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set_description = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description == nullptr) return;
  // Widens char by char without decoding, so the name must be ASCII.
  std::wstring wide(name, name + std::char_traits<char>::length(name));
  set_description(GetCurrentThread(), wide.c_str());
}

DWORD WINAPI thread_main(LPVOID argument) {
  auto* start = static_cast<ThreadStart*>(argument);
  name_current_thread(start->name);
  start->work();
  return 0;
}

tl::unexpected<Error> thread_failure(const char* doing, DWORD error) {
  wchar_t* text = nullptr;
  // The system allocates this buffer, hence the LocalFree below.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    // The first call only measures; with an explicit length, no terminator is counted.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    message.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), size, nullptr,
                        nullptr);
    // System messages end in a line break, which would split the report: "Access is denied.\r\n"
    // with code 5 becomes "Access is denied. (os error 5)".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
      message.pop_back();
  }
  if (text != nullptr) LocalFree(text);
  if (message.empty()) message = "unknown error";
  return fail(doing, message + " (os error " + std::to_string(error) + ")",
              static_cast<long long>(error));
}

}  // namespace

Status run_on_new_thread(std::size_t stack_bytes, const char* name, std::function<void()> work) {
  ThreadStart start{std::move(work), name};
  // Without the reservation flag, stack_bytes would set the initially committed size instead.
  HANDLE thread = CreateThread(nullptr, stack_bytes, thread_main, &start,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return thread_failure("create a thread", GetLastError());
  const DWORD waited = WaitForSingleObject(thread, INFINITE);
  // Read before CloseHandle, which may overwrite the thread's last error.
  const DWORD error = waited == WAIT_FAILED ? GetLastError() : 0;
  CloseHandle(thread);
  if (waited == WAIT_FAILED) return thread_failure("wait for a thread", error);
  return {};
}

}  // namespace ambrel::app
