#pragma once
// The application builder: the shell's description of the application before it starts.
// It holds the one plug-in slot (the URL opener) and the one command handler.

#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "bridge/call_contract.hpp"
#include "config/app_config.hpp"
#include "desktop/backend.hpp"
#include "desktop/url_opener.hpp"

namespace ambrel::desktop {

// A built application: windows open, page loading. Move-only.
class ShellApp {
 public:
  explicit ShellApp(std::unique_ptr<BackendApp> backend) : backend_(std::move(backend)) {}
  // Runs the event loop until the window is closed; returns the exit status (0).
  [[nodiscard]] int run() { return backend_->run_event_loop(); }

 private:
  std::unique_ptr<BackendApp> backend_;
};

class AppBuilder {
 public:
  // No plug-in, and the default command handler, which handles no command.
  AppBuilder();

  // Installs the plug-in in the one slot (a second call replaces the first).
  AppBuilder& plugin(std::unique_ptr<UrlOpener> opener);
  // Replaces the command handler.
  AppBuilder& invoke_handler(bridge::CommandHandler handler);

  // The bridge scripts the configuration carries: the core script, then the plug-in's.
  [[nodiscard]] std::vector<std::string> bridge_scripts() const;

  // Builds the application from `config`: the windows it creates at start, their pages, the
  // routing of page calls. Consumes the builder. Fails as create_backend_app fails, or when
  // the configuration lacks its permission set or page-file table.
  [[nodiscard]] Result<ShellApp> build(config::AppConfig config) &&;

 private:
  std::unique_ptr<UrlOpener> opener_;
  bridge::CommandHandler handler_;
};

}  // namespace ambrel::desktop
