#pragma once
// The generated application configuration: every compiled-in setting gathered into one value
// that start-up builds once and moves to the shell, which keeps it for the life of the process.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_settings.hpp"

namespace ambrel::shell {

// The configuration only carries these; the web layer defines and answers them.
struct PageResponse;
class PermissionSet;

// A version read by the rules of semantic versioning.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the leading "-"; empty when there is none
  std::string build;        // without the leading "+"; empty when there is none

  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Reads "MAJOR.MINOR.PATCH[-PRE][+BUILD]". Returns nullopt for anything else: missing or
// extra parts, leading zeros in a number, empty or invalid identifiers, numbers too large.
[[nodiscard]] std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// One window of the window list, with its texts copied out of the settings.
struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  settings::WindowSettings settings;  // sizes and flags; its texts are the ones above
};

// What the shell's app-metadata operations answer from.
struct PackageInfo {
  std::string product_name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct SecurityConfig {
  std::vector<std::string> content_security_policy;  // configured directives, in order
  bool freeze_prototype = false;
  bool isolation = false;
  bool asset_protocol = false;
};

// Answers one request of the page origin (the program's page-file table).
using PageServer = PageResponse (*)(std::string_view path);

struct AppConfig {
  std::string product_name;
  SemanticVersion version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  settings::WebViewSettings web_view{};  // how the window's web view is set up
  bool bridge_exposed = true;
  SecurityConfig security;
  std::string page_folder;  // relative to the back end's project folder
  std::vector<std::string> icon_files;
  PageServer pages = nullptr;
  std::vector<std::uint8_t> default_window_icon_rgba;  // 32 x 32, 4096 bytes
  PackageInfo package;
  const PermissionSet* permissions = nullptr;  // immutable, lives for the whole process
  std::vector<std::string> bridge_scripts;     // in order: the core script, then the opener's
};

// A place in the sources: file and line of the call that made it, as a default argument
// (`SourcePlace where = SourcePlace::current()`) or in place. std::source_location would do,
// but clang 14 cannot use libstdc++ 12's (it lacks the builtin that header needs), and the
// fuzz build is clang 14; these two builtins exist in every compiler we build with.
class SourcePlace {
 public:
  [[nodiscard]] static constexpr SourcePlace current(
      const char* file = __builtin_FILE(),
      std::uint_least32_t line_number = __builtin_LINE()) noexcept {
    SourcePlace place;
    place.file_ = file;
    place.line_ = line_number;
    return place;
  }
  [[nodiscard]] constexpr const char* file_name() const noexcept { return file_; }
  [[nodiscard]] constexpr std::uint_least32_t line() const noexcept { return line_; }

 private:
  const char* file_ = "";
  std::uint_least32_t line_ = 0;
};

// A failure while building the configuration: fatal to start-up.
class ConfigurationError : public std::runtime_error {
 public:
  explicit ConfigurationError(const std::string& message,
                              SourcePlace where = SourcePlace::current())
      : std::runtime_error(message), where_(where) {}
  [[nodiscard]] const SourcePlace& where() const { return where_; }

 private:
  SourcePlace where_;
};

// Builds the configuration from the compiled-in settings, `pages`, `permissions` (which must
// live for the whole process) and the bridge scripts (core first). Throws ConfigurationError when a
// setting cannot be read (the version is not a semantic version) and std::bad_alloc when memory
// runs out; start-up treats both as fatal.
[[nodiscard]] AppConfig generate_app_config(PageServer pages, const PermissionSet& permissions,
                                            std::vector<std::string> bridge_scripts);

}  // namespace ambrel::shell
