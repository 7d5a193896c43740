// The start-up limit a test asks for: AMBREL_FAKE_WEBVIEW2_START_LIMIT_MS, in milliseconds.
// The program takes it in place of its own when it is shorter, so that a test of the deadline
// (a step that never answers) waits seconds rather than the program's half minute. The real
// loader has no such entry point: the shipped program keeps its own limit.
#include <windows.h>

#include <cwchar>

extern "C" DWORD WINAPI AmbrelTestStartLimitMilliseconds() {
  wchar_t text[16] = {};
  const DWORD length = GetEnvironmentVariableW(L"AMBREL_FAKE_WEBVIEW2_START_LIMIT_MS", text, 16);
  if (length == 0 || length >= 16) return 0;
  wchar_t* end = nullptr;
  const unsigned long limit = std::wcstoul(text, &end, 10);
  return *end == L'\0' ? static_cast<DWORD>(limit) : 0;
}
