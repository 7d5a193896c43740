#include "desktop/url_opener.hpp"

#include <utility>

#include "bridge/invoke_args.hpp"
#include "desktop/bridge_scripts.hpp"
#include "web/url_scope.hpp"

namespace ambrel::desktop {
namespace {

CommandAnswer handed_over() {
  return Resolved{"null"};
}

// The page never names an application; a call that does is refused rather than silently
// opened with the default one.
std::optional<Rejected> refuse_named_application(const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("with") || args["with"].is_null()) return std::nullopt;
  return Rejected{"opening with a named application is not supported"};
}

}  // namespace

UrlOpener::UrlOpener(std::unique_ptr<Launcher> launcher) : launcher_(std::move(launcher)) {}

std::string_view UrlOpener::bridge_script() const {
  return opener_bridge_script();
}

std::optional<CommandAnswer> UrlOpener::handle(shell::ShellOperation op, const nlohmann::json& args,
                                               const shell::UrlScope* scope) {
  switch (op) {
    case shell::ShellOperation::opener_open_url:
      return open_url(args, scope);
    case shell::ShellOperation::opener_open_path:
      return open_path(args);
    case shell::ShellOperation::opener_reveal_item:
      return reveal_item(args);
    default:
      return std::nullopt;
  }
}

CommandAnswer UrlOpener::open_url(const nlohmann::json& args, const shell::UrlScope* scope) {
  auto url = bridge::read_text_member(args, "plugin:opener|open_url", "url");
  if (auto* rejected = std::get_if<Rejected>(&url)) return std::move(*rejected);
  const std::string& address = std::get<std::string>(url);
  // A grant without a scope admits nothing: opening addresses is only ever scoped.
  if (scope == nullptr) return Rejected{"Not allowed to open url " + address};
  if (auto refused = refuse_named_application(args)) return std::move(*refused);

  auto decision = scope->check(address);
  if (auto* refused = std::get_if<shell::UrlRefused>(&decision)) return Rejected{refused->message};
  const std::string& normalized = std::get<shell::UrlAllowed>(decision).normalized;
  if (Status opened = launcher_->open_uri(normalized); !opened) {
    return Rejected{"Failed to open " + normalized + ": " + opened.error().text};
  }
  return handed_over();
}

CommandAnswer UrlOpener::open_path(const nlohmann::json& args) {
  auto path = bridge::read_text_member(args, "plugin:opener|open_path", "path");
  if (auto* rejected = std::get_if<Rejected>(&path)) return std::move(*rejected);
  if (auto refused = refuse_named_application(args)) return std::move(*refused);
  const std::string& target = std::get<std::string>(path);
  if (Status opened = launcher_->open_path(target); !opened) {
    return Rejected{"Failed to open " + target + ": " + opened.error().text};
  }
  return handed_over();
}

CommandAnswer UrlOpener::reveal_item(const nlohmann::json& args) {
  auto path = bridge::read_text_member(args, "plugin:opener|reveal_item_in_dir", "path");
  if (auto* rejected = std::get_if<Rejected>(&path)) return std::move(*rejected);
  const std::string& target = std::get<std::string>(path);
  if (Status revealed = launcher_->reveal(target); !revealed) {
    return Rejected{"Failed to reveal " + target + ": " + revealed.error().text};
  }
  return handed_over();
}

}  // namespace ambrel::desktop
