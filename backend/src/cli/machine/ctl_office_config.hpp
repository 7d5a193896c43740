#pragma once
// The Office installed on this machine, as its Click-to-Run configuration tells it. Read only,
// from HKEY_LOCAL_MACHINE, which every user may read; nothing of it is ever written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ambrel::cli {

inline constexpr std::string_view click_to_run_key =
    R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Office\ClickToRun\Configuration)";

struct OfficeConfiguration {
  enum class Found {
    click_to_run,  // the configuration key is there
    none,          // no such key: no Click-to-Run Office
    not_windows,   // this build keeps the values in a simulated hive; there is no Office
    unreadable,    // the key is there but could not be read
  };
  Found found = Found::none;
  // The values below, each as read_text reads a value; nullopt when missing or not a text.
  std::optional<std::string> version;         // VersionToReport
  std::optional<std::string> products;        // ProductReleaseIds, as stored ("A,B")
  std::optional<std::string> update_channel;  // UpdateChannel: the channel assigned to it
  std::optional<std::string> cdn_base_url;    // CDNBaseUrl: the channel it was installed from
  std::int32_t failure = 0;                   // the registry's answer, when unreadable
};

// Reads the configuration key of this machine. Never fails: a failure is in `found`.
[[nodiscard]] OfficeConfiguration read_office_configuration();

}  // namespace ambrel::cli
