/*
 * Converts text between UTF-16 and UTF-8 and turns failed system calls into Error values. The
 * system's messages arrive as UTF-16, so the error path uses the conversion too.
 */
#include "desktop/webview2/com.hpp"

#include <cstdio>

namespace ambrel::desktop::webview2 {

std::string utf8_of(std::wstring_view wide) {
  // The conversion call treats a length of zero as an error, so empty text is answered before it.
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  // The first call only measures. With an explicit length the size includes no terminator: "é" is
  // one UTF-16 unit and gives 2.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), size, nullptr, nullptr);
  return text;
}

std::wstring wide_of(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, text.data(), size);
  return text;
}

namespace {

// "the system's message (0x80070002)" for an HRESULT.
std::string describe_hresult(HRESULT result) {
  wchar_t* buffer = nullptr;
  // No arguments are passed for placeholders such as %1, so they have to stay in the text
  // unexpanded. The system allocates the buffer, hence LocalFree.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring message(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  // Cuts "Class not registered.\r\n" down to "Class not registered", so that the code can follow
  // on the same line.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  if (message.empty()) return std::string("error ") + code;
  return utf8_of(message) + " (" + code + ")";
}

}  // namespace

Error hresult_error(std::string what, HRESULT result, std::string_view failure) {
  std::string text = describe_hresult(result);
  if (!failure.empty()) text = std::string(failure) + ": " + text;
  return Error{std::move(what), std::move(text), static_cast<long long>(result)};
}

// Win32 error 2, for example, becomes 0x80070002.
HRESULT last_error() {
  return HRESULT_FROM_WIN32(GetLastError());
}

}  // namespace ambrel::desktop::webview2
