// Finds the web view: the loader DLL that ships beside the program, and through it the
// WebView2 Runtime installed on the machine.
#include <shlobj.h>

#include "desktop/webview2/webview2_parts.hpp"

namespace ambrel::desktop::webview2 {
namespace {

constexpr wchar_t loader_file[] = L"WebView2Loader.dll";

std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// GetProcAddress gives every entry point one type; the SDK's declaration says which it is.
template <typename Function>
Function entry_point(HMODULE module, const char* name) {
  using Untyped = void (*)();
  return reinterpret_cast<Function>(reinterpret_cast<Untyped>(GetProcAddress(module, name)));
}

}  // namespace

Result<Loader> load_webview2() noexcept {
  constexpr const char* doing = "load the WebView2 loader";
  try {
    const std::wstring path = program_folder() + loader_file;
    // Only the program's own copy: a loader found anywhere else on the search path is not ours.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
      Error missing = hresult_error(
          doing, last_error(),
          "the WebView2 loader is missing: " + utf8_of(path) + " could not be loaded");
      missing.text += "; reinstall Corvane Ambrel";
      return fail(std::move(missing));
    }
    Loader loader;
    loader.module = module;
    loader.create_environment = entry_point<decltype(&CreateCoreWebView2EnvironmentWithOptions)>(
        module, "CreateCoreWebView2EnvironmentWithOptions");
    const auto runtime_version =
        entry_point<decltype(&GetAvailableCoreWebView2BrowserVersionString)>(
            module, "GetAvailableCoreWebView2BrowserVersionString");
    if (loader.create_environment == nullptr || runtime_version == nullptr) {
      FreeLibrary(module);
      return fail(doing, utf8_of(path) + " is not a WebView2 loader; reinstall Corvane Ambrel");
    }
    if (const auto start_limit =
            entry_point<DWORD(WINAPI*)()>(module, "AmbrelTestStartLimitMilliseconds")) {
      loader.start_limit_ms = start_limit();
    }
    CoTaskText version;
    const HRESULT found = runtime_version(nullptr, version.put());
    if (FAILED(found) || version.view().empty()) {
      FreeLibrary(module);
      constexpr std::string_view missing =
          "the Microsoft Edge WebView2 Runtime is not installed (Windows 11 includes it; on "
          "older Windows, install the Evergreen WebView2 Runtime)";
      if (FAILED(found)) return fail(hresult_error(doing, found, missing));
      return fail(doing, std::string(missing));
    }
    loader.runtime_version = utf8_of(version.view());
    return loader;
  } catch (...) {
    return fail(doing, "the WebView2 loader could not be loaded");
  }
}

std::wstring user_data_folder(const std::string& identifier) {
  PWSTR local = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local))) {
    folder = std::wstring(local) + L"\\" + wide_of(identifier) + L"\\WebView2";
  }
  CoTaskMemFree(local);
  return folder;
}

}  // namespace ambrel::desktop::webview2
