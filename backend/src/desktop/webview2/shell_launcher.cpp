// Hands addresses and paths to Windows' default handlers through the shell. The URL opener
// has checked and normalised every address before it gets here.
#include <windows.h>
// windows.h first: shellapi.h builds on its types.
#include <shellapi.h>

#include "desktop/backend.hpp"
#include "desktop/webview2/com.hpp"

namespace ambrel::desktop {
namespace {

Status shell_open(const std::wstring& target) {
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW reports success as a value above 32, and its failures in the last error.
  if (reinterpret_cast<INT_PTR>(result) > 32) return {};
  return fail(webview2::hresult_error("open " + webview2::utf8_of(target), webview2::last_error()));
}

Status not_absolute(const std::wstring& path) {
  return fail("open " + webview2::utf8_of(path), "the path is not absolute");
}

bool is_absolute(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         path.starts_with(L"\\\\");
}

class ShellLauncher final : public Launcher {
 public:
  Status open_uri(const std::string& uri) override { return shell_open(webview2::wide_of(uri)); }

  Status open_path(const std::string& path) override {
    const std::wstring wide = webview2::wide_of(path);
    if (!is_absolute(wide)) return not_absolute(wide);
    return shell_open(wide);
  }

  // Opening the folder that holds the item works for every kind of item.
  Status reveal(const std::string& path) override {
    const std::wstring wide = webview2::wide_of(path);
    if (!is_absolute(wide)) return not_absolute(wide);
    const std::size_t slash = wide.find_last_of(L"\\/");
    return shell_open(wide.substr(0, slash == 2 ? 3 : slash));
  }
};

}  // namespace

std::unique_ptr<Launcher> make_system_launcher() {
  return std::make_unique<ShellLauncher>();
}

}  // namespace ambrel::desktop
