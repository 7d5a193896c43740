/*
 * Carries out the page's requests to open an address, open a path or reveal an item by passing
 * them to a launcher. The operation picks the method; each method reads its text argument, makes
 * its checks and calls the launcher last, so a refused call never gets as far as the system.
 * Failures come back as rejections with a text for the page, and success as a JSON null.
 */
#include "desktop/url_opener.hpp"

#include <utility>

#include "bridge/invoke_args.hpp"
#include "desktop/bridge_scripts.hpp"
#include "web/url_scope.hpp"

namespace ambrel::desktop {
namespace {

bridge::CommandAnswer handed_over() {
  return bridge::Resolved{"null"};
}

// The page never names an application; a call that does is refused rather than silently
// opened with the default one.
std::optional<bridge::Rejected> refuse_named_application(const nlohmann::json& args) {
  // The const operator[] of the JSON library needs the key to exist, so contains is tested first.
  // A null counts as absent: {"with": null} goes on, {"with": "editor"} is refused.
  if (!args.is_object() || !args.contains("with") || args["with"].is_null()) return std::nullopt;
  return bridge::Rejected{"opening with a named application is not supported"};
}

}  // namespace

// `launcher` must not be null, since the operations call through it without a test.
UrlOpener::UrlOpener(std::unique_ptr<Launcher> launcher) : launcher_(std::move(launcher)) {}

std::string_view UrlOpener::bridge_script() const {
  return opener_bridge_script();
}

std::optional<bridge::CommandAnswer> UrlOpener::handle(web::ShellOperation op,
                                                       const nlohmann::json& args,
                                                       const web::UrlScope* scope) {
  switch (op) {
    case web::ShellOperation::opener_open_url:
      return open_url(args, scope);
    case web::ShellOperation::opener_open_path:
      return open_path(args);
    case web::ShellOperation::opener_reveal_item:
      return reveal_item(args);
    default:
      // Not a rejection, which would be an answer: the caller can still take the operation
      // elsewhere.
      return std::nullopt;
  }
}

bridge::CommandAnswer UrlOpener::open_url(const nlohmann::json& args, const web::UrlScope* scope) {
  auto url = bridge::read_text_member(args, "plugin:opener|open_url", "url");
  if (auto* rejected = std::get_if<bridge::Rejected>(&url)) return std::move(*rejected);
  const std::string& address = std::get<std::string>(url);
  // A grant without a scope admits nothing: opening addresses is only ever scoped.
  if (scope == nullptr) return bridge::Rejected{"Not allowed to open url " + address};
  if (auto refused = refuse_named_application(args)) return std::move(*refused);

  // `normalized` below refers into `decision`, so the decision is kept in a variable until the
  // launcher has run.
  auto decision = scope->check(address);
  if (auto* refused = std::get_if<web::UrlRefused>(&decision))
    return bridge::Rejected{refused->message};
  const std::string& normalized = std::get<web::UrlAllowed>(decision).normalized;
  if (Status opened = launcher_->open_uri(normalized); !opened) {
    return bridge::Rejected{"Failed to open " + normalized + ": " + opened.error().text};
  }
  return handed_over();
}

bridge::CommandAnswer UrlOpener::open_path(const nlohmann::json& args) {
  auto path = bridge::read_text_member(args, "plugin:opener|open_path", "path");
  if (auto* rejected = std::get_if<bridge::Rejected>(&path)) return std::move(*rejected);
  if (auto refused = refuse_named_application(args)) return std::move(*refused);
  // The launcher gets the path as the page sent it, and a failure quotes the same text.
  const std::string& target = std::get<std::string>(path);
  if (Status opened = launcher_->open_path(target); !opened) {
    return bridge::Rejected{"Failed to open " + target + ": " + opened.error().text};
  }
  return handed_over();
}

bridge::CommandAnswer UrlOpener::reveal_item(const nlohmann::json& args) {
  auto path = bridge::read_text_member(args, "plugin:opener|reveal_item_in_dir", "path");
  if (auto* rejected = std::get_if<bridge::Rejected>(&path)) return std::move(*rejected);
  const std::string& target = std::get<std::string>(path);
  // The launcher's own error text follows the path, so the page learns both which item failed and
  // why.
  if (Status revealed = launcher_->reveal(target); !revealed) {
    return bridge::Rejected{"Failed to reveal " + target + ": " + revealed.error().text};
  }
  return handed_over();
}

}  // namespace ambrel::desktop
