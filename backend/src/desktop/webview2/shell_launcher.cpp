// Hands addresses and paths to Windows' default handlers through the shell. The URL opener
// has checked and normalised every address before it gets here.
#include <windows.h>
// windows.h first: shellapi.h builds on its types.
#include <shellapi.h>

#include "desktop/backend.hpp"
#include "desktop/webview2/com.hpp"

namespace ambrel::desktop {
namespace {

std::optional<std::string> shell_open(const std::wstring& target) {
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW reports success as a value above 32, and its failures in the last error.
  if (reinterpret_cast<INT_PTR>(result) > 32) return std::nullopt;
  return webview2::describe_hresult(HRESULT_FROM_WIN32(GetLastError()));
}

bool is_absolute(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         path.starts_with(L"\\\\");
}

class ShellLauncher final : public Launcher {
 public:
  std::optional<std::string> open_uri(const std::string& uri) override {
    return shell_open(webview2::wide_of(uri));
  }

  std::optional<std::string> open_path(const std::string& path) override {
    const std::wstring wide = webview2::wide_of(path);
    if (!is_absolute(wide)) return std::string("the path is not absolute");
    return shell_open(wide);
  }

  // Opening the folder that holds the item works for every kind of item.
  std::optional<std::string> reveal(const std::string& path) override {
    const std::wstring wide = webview2::wide_of(path);
    if (!is_absolute(wide)) return std::string("the path is not absolute");
    const std::size_t slash = wide.find_last_of(L"\\/");
    return shell_open(wide.substr(0, slash == 2 ? 3 : slash));
  }
};

}  // namespace

std::unique_ptr<Launcher> make_system_launcher() {
  return std::make_unique<ShellLauncher>();
}

}  // namespace ambrel::desktop
