/*
 * Collects the opener and the command handler, then hands both over to open the application. The
 * caller needs bridge_scripts() before build(): the configuration carries those scripts, and
 * build() moves the opener and the handler out into the router.
 */
#include "desktop/app_builder.hpp"

#include <utility>

#include "desktop/bridge_scripts.hpp"

namespace ambrel::desktop {
namespace {

std::optional<bridge::CommandAnswer> handles_nothing(std::string_view,
                                                     const bridge::ArgumentPayload&) {
  return std::nullopt;
}

}  // namespace

// Starting with a real function keeps handler_ callable even when invoke_handler is never used.
AppBuilder::AppBuilder() : handler_(handles_nothing) {}

AppBuilder& AppBuilder::plugin(std::unique_ptr<UrlOpener> opener) {
  opener_ = std::move(opener);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(bridge::CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

std::vector<std::string> AppBuilder::bridge_scripts() const {
  std::vector<std::string> scripts{std::string(core_bridge_script())};
  // The order matters: the opener's script extends the object that the core script defines.
  if (opener_) scripts.emplace_back(opener_->bridge_script());
  return scripts;
}

Result<ShellApp> AppBuilder::build(config::AppConfig config) && {
  // Checked here because the router's construction below dereferences the permission pointer.
  if (config.permissions == nullptr || config.pages == nullptr) {
    return fail("build the application", "the application configuration is incomplete");
  }
  // Copied now, because config is moved into the backend below.
  AppMetadata app{config.product_name, std::string(config::settings::version), config.identifier};
  InvokeRouter router(std::move(handler_), std::move(opener_), *config.permissions, std::move(app));
  Result<std::unique_ptr<BackendApp>> backend =
      create_backend_app(std::move(config), std::move(router));
  if (!backend) return fail(std::move(backend.error()));
  return ShellApp(std::move(*backend));
}

}  // namespace ambrel::desktop
