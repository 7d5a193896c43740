// The Click-to-Run configuration from the registry of this machine, opened to be read only.
#include <windows.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "cli/machine/ctl_office_config.hpp"
#include "policy/registry_values.hpp"

namespace ambrel::cli {
namespace {

constexpr wchar_t configuration_key[] = L"SOFTWARE\\Microsoft\\Office\\ClickToRun\\Configuration";

// The value's text as read_text gives it, or nullopt when it is missing, not a text, or could
// not be read. The buffer grows as long as the registry answers that it is too small.
std::optional<std::string> text_value(HKEY key, const wchar_t* name) {
  std::vector<std::uint8_t> buffer(2048);
  for (;;) {
    DWORD type = 0;
    auto size = static_cast<DWORD>(buffer.size());
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, buffer.data(), &size);
    if (status == ERROR_MORE_DATA) {
      buffer.resize(size);
      continue;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    buffer.resize(size);
    return policy::text_of({static_cast<hive::ValueType>(type), std::move(buffer)});
  }
}

}  // namespace

OfficeConfiguration read_office_configuration() {
  OfficeConfiguration config;
  HKEY key = nullptr;
  // A 32-bit Office keeps its configuration in the 64-bit view too.
  const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, configuration_key, 0,
                                       KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
  if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND) return config;
  if (opened != ERROR_SUCCESS) {
    config.found = OfficeConfiguration::Found::unreadable;
    config.failure = static_cast<std::int32_t>(opened);
    return config;
  }
  config.found = OfficeConfiguration::Found::click_to_run;
  config.version = text_value(key, L"VersionToReport");
  config.products = text_value(key, L"ProductReleaseIds");
  config.update_channel = text_value(key, L"UpdateChannel");
  config.cdn_base_url = text_value(key, L"CDNBaseUrl");
  RegCloseKey(key);
  return config;
}

}  // namespace ambrel::cli
