#include "config/app_config.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ranges>
#include <utility>

#include "config/window_icon.hpp"

namespace ambrel::shell {
namespace {

bool is_identifier_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
}
bool is_all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!is_all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The parts of `text` between dots ("1..2" has an empty middle part). Not views::split:
// clang 14 cannot compile libstdc++ 12's split view.
std::vector<std::string_view> split_at_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Dot-separated identifiers, none empty; numeric ones of a pre-release have no leading zero.
bool valid_identifiers(std::string_view text, bool numeric_leading_zero_allowed) {
  if (text.empty()) return false;
  for (const std::string_view id : split_at_dots(text)) {
    if (id.empty() || !std::ranges::all_of(id, is_identifier_char)) return false;
    if (!numeric_leading_zero_allowed && is_all_digits(id) && id.size() > 1 && id.front() == '0')
      return false;
  }
  return true;
}

std::vector<std::string> copy_texts(std::span<const std::string_view> texts) {
  return {texts.begin(), texts.end()};
}

WindowConfig window_config(const settings::WindowSettings& window) {
  return WindowConfig{std::string(window.label), std::string(window.url), std::string(window.title),
                      window};
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(version.build, true)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(text.substr(dash + 1));
    if (!valid_identifiers(version.pre_release, false)) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : split_at_dots(text)) {
    auto number = parse_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  if (numbers.size() != 3) return std::nullopt;
  version.major = numbers[0];
  version.minor = numbers[1];
  version.patch = numbers[2];
  return version;
}

AppConfig generate_app_config(PageServer pages, const PermissionSet& permissions,
                              std::vector<std::string> bridge_scripts) {
  const std::optional<SemanticVersion> version = parse_semantic_version(settings::version);
  if (!version) {
    throw ConfigurationError("the application's version \"" + std::string(settings::version) +
                             "\" is not a semantic version");
  }
  if (pages == nullptr) throw ConfigurationError("no page-file table was given");

  AppConfig config;
  config.product_name = std::string(settings::product_name);
  config.version = *version;
  config.identifier = std::string(settings::identifier);
  config.windows.push_back(window_config(settings::main_window));
  config.web_view = settings::main_web_view;
  config.bridge_exposed = settings::bridge_exposed;
  config.security.content_security_policy = copy_texts(settings::content_security_policy);
  config.page_folder = "../src";
  config.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                       "icons/icon.icns", "icons/icon.ico"};
  config.pages = pages;
  const auto icon = default_window_icon_rgba();
  config.default_window_icon_rgba.assign(icon.begin(), icon.end());
  config.package =
      PackageInfo{std::string(settings::product_name), *version, std::string(settings::authors),
                  std::string(settings::description), std::string(settings::package_name)};
  config.permissions = &permissions;
  config.bridge_scripts = std::move(bridge_scripts);
  return config;
}

}  // namespace ambrel::shell
